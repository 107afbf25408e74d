/*
 * Builds menus out of Qt actions. A TMenuItem owns a QAction, sits in the list of its menu or
 * parent item, and gets a QMenu with its first child. A choice travels from the action's triggered
 * signal to Click, which updates the check mark and then runs OnClick. Items hold plain pointers
 * to their menu and parent, so they must be destroyed while those are still alive.
 */
#include "platform/widgets/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "platform/widgets/Forms.h"
#include "platform/widgets/WidgetsPrivate.h"

// ---- TMenuItem -------------------------------------------------------------------------

TMenuItem::TMenuItem(TMenu& menu, std::u16string_view name, std::u16string_view caption)
    : TComponent(menu.Owner()), menu_(&menu), action_(new QAction) {
  if (!name.empty()) SetName(std::u16string(name));
  SetCaption(caption);
  QObject::connect(action_, &QAction::triggered, [this] { CallGuarded([this] { Click(); }); });
  // The hint is read at the time of hovering, so a later SetHint takes effect.
  QObject::connect(action_, &QAction::hovered, [this] { Application->SetHint(GetLongHint(hint_)); });
  menu.items_.push_back(this);
  // AddTopItem is virtual and pure in TMenu: the menu must be fully constructed before items are
  // added to it.
  menu.AddTopItem(this);
}

TMenuItem::TMenuItem(TMenuItem& parent, std::u16string_view name, std::u16string_view caption)
    : TComponent(parent.Owner()), menu_(parent.menu_), parentItem_(&parent), action_(new QAction) {
  if (!name.empty()) SetName(std::u16string(name));
  SetCaption(caption);
  QObject::connect(action_, &QAction::triggered, [this] { CallGuarded([this] { Click(); }); });
  QObject::connect(action_, &QAction::hovered, [this] { Application->SetHint(GetLongHint(hint_)); });
  parent.AddChild(this);
}

TMenuItem::~TMenuItem() {
  // The list searched is the one the constructor put the item in; without the removal FindItem
  // would meet a dead pointer.
  auto& list = parentItem_ != nullptr ? parentItem_->items_ : menu_->items_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  delete action_;
  delete submenu_;
}

void TMenuItem::AddChild(TMenuItem* item) {
  if (submenu_ == nullptr) {
    submenu_ = new QMenu;
    submenu_->setTitle(action_->text());
    // An action with a menu opens it, so the submenu is attached only when there is a child to
    // show.
    action_->setMenu(submenu_);
  }
  items_.push_back(item);
  submenu_->addAction(item->action_);
}

void TMenuItem::SetCaption(std::u16string_view value) {
  caption_ = std::u16string(value);
  // IsLine reads caption_, which is why that is assigned first. Changing the caption from "-" to
  // another text makes the separator an ordinary item again.
  action_->setSeparator(IsLine());
  action_->setText(ToQString(caption_));
  if (submenu_ != nullptr) submenu_->setTitle(ToQString(caption_));
}

void TMenuItem::ApplyCheckable() {
  // A checked item must be checkable for its mark to show, even without AutoCheck.
  action_->setCheckable(autoCheck_ || checked_);
  action_->setChecked(checked_);
}

void TMenuItem::SetChecked(bool value) {
  checked_ = value;
  ApplyCheckable();
}

void TMenuItem::SetAutoCheck(bool value) {
  autoCheck_ = value;
  ApplyCheckable();
}

void TMenuItem::SetEnabled(bool value) {
  enabled_ = value;
  action_->setEnabled(value);
}

void TMenuItem::SetVisible(bool value) {
  visible_ = value;
  action_->setVisible(value);
}

void TMenuItem::Click() {
  // Click can also be called by the program, so the disabled state is tested here as well as by
  // Qt.
  if (!enabled_ || IsLine()) return;
  if (autoCheck_) checked_ = !checked_;
  // Qt flips a checkable action on its own: the item's state is the one that counts.
  ApplyCheckable();
  // Runs last, so the handler already reads the new Checked().
  if (OnClick) CallGuarded([this] { OnClick(this); });
}

// ---- menus -----------------------------------------------------------------------------

TMenu::TMenu(TComponent& owner, std::u16string_view name) : TComponent(&owner) {
  if (!name.empty()) SetName(std::u16string(name));
}

TMenu::~TMenu() = default;

TMenuItem* TMenu::FindItem(std::u16string_view name) const {
  // Filled in reverse so that the first item is popped first. With A holding A1 and A2, followed
  // by B, the order is A, A1, A2, B, and the first match wins.
  std::vector<TMenuItem*> pending(items_.rbegin(), items_.rend());
  while (!pending.empty()) {
    TMenuItem* item = pending.back();
    pending.pop_back();
    if (item->Name() == name) return item;
    for (int i = item->Count() - 1; i >= 0; --i) pending.push_back(item->Items(i));
  }
  return nullptr;
}

TMainMenu::TMainMenu(TComponent& owner, std::u16string_view name) : TMenu(owner, name), bar_(new QMenuBar) {
  if (auto* form = dynamic_cast<TForm*>(&owner)) form->SetMenu(this);
}

TMainMenu::~TMainMenu() {
  // The test against this keeps a menu that was already replaced from taking its successor off the
  // window. The window lets go of the menu before the bar is deleted.
  if (auto* form = dynamic_cast<TForm*>(Owner()); form != nullptr && form->Menu() == this) form->SetMenu(nullptr);
  delete bar_;
}

void TMainMenu::AddTopItem(TMenuItem* item) { bar_->addAction(item->Action()); }

TPopupMenu::TPopupMenu(TComponent& owner, std::u16string_view name) : TMenu(owner, name), menu_(new QMenu) {}

TPopupMenu::~TPopupMenu() { delete menu_; }

void TPopupMenu::AddTopItem(TMenuItem* item) { menu_->addAction(item->Action()); }

void TPopupMenu::DoPopup(TControl* popupComponent) {
  // Set before OnPopup, whose handler may ask which control was clicked.
  popupComponent_ = popupComponent;
  if (OnPopup) CallGuarded([this] { OnPopup(this); });
}

void TPopupMenu::Popup(int x, int y, TControl* popupComponent) {
  DoPopup(popupComponent);
  // exec returns when the menu closes, so the chosen item's Click has run by then.
  menu_->exec(QPoint(x, y));
}
