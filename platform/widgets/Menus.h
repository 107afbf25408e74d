#pragma once
// Menus: the window's main menu, pop-up menus and their items. An item whose caption is
// "-" is a separator. Items with AutoCheck change their check mark themselves before their
// OnClick runs; the long part of an item's hint goes to the status line when the mouse
// is over it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Component.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class TControl;
class TMenu;

class TMenuItem : public TComponent {
public:
  // An item of a menu's first level, or of another item's submenu.
  TMenuItem(TMenu& menu, std::u16string_view name, std::u16string_view caption = {});
  TMenuItem(TMenuItem& parent, std::u16string_view name, std::u16string_view caption = {});
  ~TMenuItem() override;

  std::u16string Caption() const { return caption_; }
  void SetCaption(std::u16string_view value);
  const std::u16string& Hint() const { return hint_; }
  void SetHint(std::u16string value) { hint_ = std::move(value); }
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool IsLine() const { return caption_ == u"-"; }

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  TMenuItem* Parent() const { return parentItem_; }

  // What choosing the item does: the check mark of an AutoCheck item changes, then OnClick.
  void Click();
  TNotifyEvent OnClick;

  QAction* Action() const { return action_; }

private:
  friend class TMenu;
  void AddChild(TMenuItem* item);
  void ApplyCheckable();
  TMenu* menu_ = nullptr;
  TMenuItem* parentItem_ = nullptr;
  std::u16string caption_;
  std::u16string hint_;
  bool checked_ = false;
  bool autoCheck_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  QAction* action_;             // owned
  QMenu* submenu_ = nullptr;    // owned; made when the first child arrives
  std::vector<TMenuItem*> items_;
};

class TMenu : public TComponent {
public:
  ~TMenu() override;
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  // The item of this menu (at any depth) with that name, or nullptr.
  TMenuItem* FindItem(std::u16string_view name) const;

protected:
  TMenu(TComponent& owner, std::u16string_view name);
  virtual void AddTopItem(TMenuItem* item) = 0;

private:
  friend class TMenuItem;
  std::vector<TMenuItem*> items_;
};

class TMainMenu : public TMenu {
public:
  TMainMenu(TComponent& owner, std::u16string_view name);
  ~TMainMenu() override;
  QMenuBar* MenuBar() const { return bar_; }

protected:
  void AddTopItem(TMenuItem* item) override;

private:
  QMenuBar* bar_;  // owned until a window takes it
};

class TPopupMenu : public TMenu {
public:
  TPopupMenu(TComponent& owner, std::u16string_view name);
  ~TPopupMenu() override;
  // Shows the menu at a screen position for the control clicked; OnPopup runs first.
  void Popup(int x, int y, TControl* popupComponent = nullptr);
  // The control whose menu is shown (or was shown last).
  TControl* PopupComponent() const { return popupComponent_; }
  // What showing the menu runs before it appears (harness and Popup).
  void DoPopup(TControl* popupComponent);
  TNotifyEvent OnPopup;
  QMenu* Menu() const { return menu_; }

protected:
  void AddTopItem(TMenuItem* item) override;

private:
  QMenu* menu_;
  TControl* popupComponent_ = nullptr;
};
