/*
 * Answers the page's confirm dialogs and file inputs with the program's own panels. Both functions
 * return before the user has chosen, so each callback holds a reference to the WebKit object and
 * completes it later.
 */
#include "app/web_view_panels.h"

#include <memory>
#include <string>
#include <vector>

#include "app/object_ref.h"

namespace tavrin {
namespace {

// Script dialogs are not GObjects and have their own reference functions, which the holder needs
// to be given.
struct DialogCounting {
  static void ref(WebKitScriptDialog* dialog) { webkit_script_dialog_ref(dialog); }
  static void unref(WebKitScriptDialog* dialog) { webkit_script_dialog_unref(dialog); }
};

}  // namespace

bool confirmScriptDialog(WebKitScriptDialog* dialog, Alerts& alerts) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return false;
  // Shared, as the alert's callback is copied; the dialog waits for the answer.
  const auto held = std::make_shared<GObjectRef<WebKitScriptDialog, DialogCounting>>(
      GObjectRef<WebKitScriptDialog, DialogCounting>::retain(dialog));
  alerts.show("请确认操作", webkit_script_dialog_get_message(dialog), {"继续", "取消"}, [held](int button) {
    // Button 0 is 继续, the first in the list above; any other index counts as a refusal. The answer
    // must be set before closing, which lets the page's script go on.
    webkit_script_dialog_confirm_set_confirmed(held->get(), button == 0);
    webkit_script_dialog_close(held->get());
  });
  return true;
}

bool chooseFiles(WebKitFileChooserRequest* request, GtkHost& host) {
  OpenPanelOptions options;
  options.chooseFolders = false;
  options.chooseFiles = true;
  // Follows the page's file input, which says whether several files may be chosen.
  options.multiple = webkit_file_chooser_request_get_select_multiple(request);
  options.createFolders = false;
  options.title = "选择照片或选片名单";
  const auto held =
      std::make_shared<GObjectRef<WebKitFileChooserRequest>>(GObjectRef<WebKitFileChooserRequest>::retain(request));
  host.showOpenPanel(options, [held](std::vector<std::string> paths) {
    if (paths.empty()) {
      // No paths means nothing was chosen; the request still has to be completed.
      webkit_file_chooser_request_cancel(held->get());
    } else {
      std::vector<const char*> list;
      for (const auto& path : paths) list.push_back(path.c_str());
      // WebKit finds the end of the array by this null. The pointers borrow from `paths`, so they
      // are valid only inside this callback.
      list.push_back(nullptr);
      webkit_file_chooser_request_select_files(held->get(), list.data());
    }
  });
  return true;
}

}  // namespace tavrin
