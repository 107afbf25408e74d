#pragma once
// The main window's commands as data: the menu tree and the tool bar, each entry with its
// component name (the handler is the name plus "Click"), caption, hint and what it does.
// Windows and report templates are named by class; the layer that owns one registers it with
// the application (creation and entry point), and a command whose target is not there is
// disabled.
#include <cstdint>
#include <span>
#include <string_view>

namespace mainwindow {

enum class Action : std::uint8_t {
  Submenu,
  Show,           // runs the target's entry point (shows the window modally, previews the report)
  EmptyTable,     // empties `table` after the question (text: the question's name part)
  EmptyBooks,     // empties K_data and K_All
  EmptyInvoices,  // empties the three invoice tables
  BackupLog,      // shows the target when the backup log exists
  Printer,        // the printer setup dialog
  Help,           // opens the user guide
  Update,         // the update hand-off, then the end of the program
  Exit,           // the exit question
  Separator,      // a tool bar separator
};

// Steps around showing the target.
enum Extra : unsigned {
  kNoExtra = 0,
  kStatistics = 1,          // the start folder becomes the current one first
  kUnfilterItemBooks = 2,   // afterwards Szamla_Tet_Ktars is shown unfiltered
  kPrintsInvoiceItems = 4,  // v_qr179 is 1 while the target runs
  kInvoiceKeyFilter = 8,    // afterwards the items of the current invoice are selected
};

struct Command {
  Action action = Action::Submenu;
  std::u16string_view target = {};   // the class of the window or report template
  std::u16string_view table = {};    // the table that must hold records first, or is emptied
  std::u16string_view text = {};     // the empty-table message, or the emptying question's name part
  std::u16string_view caption = {};  // the message box caption
  unsigned extras = kNoExtra;
};

struct MenuEntry {
  int depth;  // 0 for the menu bar
  std::u16string_view name;
  std::u16string_view caption;
  std::u16string_view hint;
  Command command;
};

struct ToolEntry {
  std::u16string_view name;
  std::u16string_view caption;  // the face text of a lettered button
  std::u16string_view hint;     // "short|long"
  Command command;
};

// The menu tree, depth first, in the order of the menus.
std::span<const MenuEntry> MenuEntries();
// The tool bar's buttons and separators, left to right.
std::span<const ToolEntry> ToolEntries();

}  // namespace mainwindow
