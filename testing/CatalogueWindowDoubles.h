#pragma once
// Recording doubles of the catalogue's windows and report templates that other layers own:
// each class name is registered with the application (creation and entry point) as a window
// that has the labels the core writes (Label2, Label26) and the book modification window's
// check flag; its entry point records the class name and runs what the test asks for. The
// doubles and their registrations go when the object does. Not part of the product.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/core/shell/FormSeam.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

namespace testing_support {

class RecordingWindow : public TForm, public TModificationCheckFlag {
public:
  TLabel Label2{*this, u"Label2"};
  TLabel Label26{*this, u"Label26"};
};

class CatalogueWindowDoubles {
public:
  // Registers the doubles (not created yet: CreateForms or Create makes them).
  explicit CatalogueWindowDoubles(const std::vector<std::u16string>& classNames) {
    for (const std::u16string& name : classNames)
      Application->RegisterFormClass(
          name,
          [this, name] {
            RecordingWindow* window = nullptr;
            Application->CreateForm(window);
            window->SetCaption(name);
            created.push_back(name);
          },
          [this, name] {
            shown.push_back(name);
            if (auto action = onShow.find(name); action != onShow.end()) action->second();
          });
  }
  ~CatalogueWindowDoubles() {
    Application->DestroyForms();
    Application->ClearFormClasses();
  }
  CatalogueWindowDoubles(const CatalogueWindowDoubles&) = delete;
  CatalogueWindowDoubles& operator=(const CatalogueWindowDoubles&) = delete;

  // Creates the registered doubles among the names, in order.
  void Create(const std::vector<std::u16string>& classNames) { Application->CreateForms(classNames); }
  static RecordingWindow& Window(std::u16string_view className) {
    return *dynamic_cast<RecordingWindow*>(Application->FormInstance(className));
  }

  std::vector<std::u16string> created;
  std::vector<std::u16string> shown;
  // What an entry point does besides recording (looks at the data, raises).
  std::map<std::u16string, std::function<void()>> onShow;
};

}  // namespace testing_support
