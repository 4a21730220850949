/*
 * Connects menu items, keys and callbacks through action names. Actions are registered on the
 * application under a bare name, while the keys and the menu refer to them with the "app." prefix:
 * "quit" is "app.quit" there. A renamed action must therefore change in all the tables that use
 * it, or its item or key stops working. installAppMenu() does the whole setup in one call.
 */
#include "app/app_menu.h"

#include <webkit/webkit.h>

#include <string>
#include <utility>
#include <vector>

#include "app/object_ref.h"
#include "app/signal_connection.h"

namespace tavrin {
namespace {

// The map takes its own reference to the action, so the local one may go at the end. The handler,
// with everything `run` captured, lives as long as the action does.
void addAction(GActionMap* map, const char* name, std::function<void()> run) {
  const auto action = GObjectRef<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
  connectSignal<void(GSimpleAction*, GVariant*)>(action.get(), "activate",
                                                 [run = std::move(run)](GSimpleAction*, GVariant*) { run(); });
  g_action_map_add_action(map, G_ACTION(action.get()));
}

void addActions(GtkApplication* application, MenuActions actions) {
  GActionMap* map = G_ACTION_MAP(application);
  addAction(map, "about", actions.about);
  // "hide" and "minimize" share one callback; they differ only in their menu item and key.
  addAction(map, "hide", actions.minimize);
  addAction(map, "quit", actions.quit);
  const std::pair<const char*, const char*> editing[] = {{"undo", WEBKIT_EDITING_COMMAND_UNDO},
                                                         {"cut", WEBKIT_EDITING_COMMAND_CUT},
                                                         {"copy", WEBKIT_EDITING_COMMAND_COPY},
                                                         {"paste", WEBKIT_EDITING_COMMAND_PASTE},
                                                         {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  // Each action keeps its own copy of the callback and the command text, because `actions` is gone
  // by the time it fires.
  for (const auto& [name, command] : editing)
    addAction(map, name, [edit = actions.edit, command = std::string(command)] { edit(command.c_str()); });
  addAction(map, "zoom-in", [zoomBy = actions.zoomBy] { zoomBy(kZoomStep); });
  addAction(map, "zoom-out", [zoomBy = actions.zoomBy] { zoomBy(-kZoomStep); });
  addAction(map, "reset-zoom", actions.resetZoom);
  addAction(map, "minimize", actions.minimize);
  addAction(map, "show-window", actions.showWindow);
}

void setKeys(GtkApplication* application) {
  // Zoom in also accepts the equal key, since on many layouts plus is Shift with that key; the
  // keypad keys have names of their own. "about" and "select-all" get no key here.
  const std::pair<const char*, std::vector<const char*>> accels[] = {
      {"app.hide", {"<Control>h"}},
      {"app.quit", {"<Control>q"}},
      {"app.undo", {"<Control>z"}},
      {"app.cut", {"<Control>x"}},
      {"app.copy", {"<Control>c"}},
      {"app.paste", {"<Control>v"}},
      {"app.zoom-in", {"<Control>plus", "<Control>equal", "<Control>KP_Add"}},
      {"app.zoom-out", {"<Control>minus", "<Control>KP_Subtract"}},
      {"app.reset-zoom", {"<Control>0", "<Control>KP_0"}},
      {"app.minimize", {"<Control>m"}},
      {"app.show-window", {"<Control>1"}}};
  for (const auto& [action, keys] : accels) {
    // GTK reads the keys up to a null pointer, which is added to a copy because the table is
    // const.
    std::vector<const char*> list = keys;
    list.push_back(nullptr);
    gtk_application_set_accels_for_action(application, action, list.data());
  }
}

using Items = std::vector<std::pair<const char*, const char*>>;

GObjectRef<GMenu> menuOf(const Items& items) {
  auto menu = GObjectRef<GMenu>::adopt(g_menu_new());
  for (const auto& [label, action] : items) {
    const auto item = GObjectRef<GMenuItem>::adopt(g_menu_item_new(label, action));
    // Appending copies the item's attributes into the menu, so the item can be released on each
    // turn.
    g_menu_append_item(menu.get(), item.get());
  }
  return menu;
}

GObjectRef<GMenu> menuBar() {
  auto bar = GObjectRef<GMenu>::adopt(g_menu_new());
  // The Tavrin menu: one section per item, so each stands apart.
  const auto appMenu = GObjectRef<GMenu>::adopt(g_menu_new());
  // menuOf() returns a temporary; the parent menu takes its own reference to the model, which
  // keeps the section alive after the statement.
  for (const Items& section :
       {Items{{"关于Tavrin", "app.about"}}, Items{{"隐藏Tavrin", "app.hide"}}, Items{{"退出Tavrin", "app.quit"}}})
    g_menu_append_section(appMenu.get(), nullptr, G_MENU_MODEL(menuOf(section).get()));
  g_menu_append_submenu(bar.get(), "Tavrin", G_MENU_MODEL(appMenu.get()));
  const std::pair<const char*, Items> submenus[] = {
      {"编辑",
       {{"撤销", "app.undo"},
        {"剪切", "app.cut"},
        {"复制", "app.copy"},
        {"粘贴", "app.paste"},
        {"全选", "app.select-all"}}},
      {"显示", {{"放大界面", "app.zoom-in"}, {"缩小界面", "app.zoom-out"}, {"实际大小", "app.reset-zoom"}}},
      {"窗口", {{"最小化", "app.minimize"}, {"显示Tavrin", "app.show-window"}}}};
  for (const auto& [label, items] : submenus)
    g_menu_append_submenu(bar.get(), label, G_MENU_MODEL(menuOf(items).get()));
  return bar;
}

}  // namespace

void installAppMenu(GtkApplication* application, MenuActions actions) {
  addActions(application, std::move(actions));
  setKeys(application);
  gtk_application_set_menubar(application, G_MENU_MODEL(menuBar().get()));
}

}  // namespace tavrin
