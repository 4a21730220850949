/*
 * Checks when a signal handler runs and when it is deleted, with a GSimpleAction as a small signal
 * source. Each handler captures a shared_ptr, so a use count back at 1 proves that the handler and
 * its captures are gone.
 */
#include "app/signal_connection.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace tavrin {
namespace {

void activate(GSimpleAction* action, const char* text) {
  // The new variant is floating and the activation consumes it, so nothing is left to unref.
  g_action_activate(G_ACTION(action), g_variant_new_string(text));
}

GSimpleAction* newAction() { return g_simple_action_new("act", G_VARIANT_TYPE_STRING); }

TEST(SignalConnection, HandlerGetsTheSignalsArgumentsAndGoesWithItsObject) {
  auto state = std::make_shared<std::string>();
  GSimpleAction* action = newAction();
  connectSignal<void(GSimpleAction*, GVariant*)>(action, "activate", [state](GSimpleAction*, GVariant* parameter) {
    *state += g_variant_get_string(parameter, nullptr);
  });
  activate(action, "a");
  activate(action, "b");
  EXPECT_EQ(*state, "ab");
  g_object_unref(action);
  EXPECT_EQ(state.use_count(), 1) << "the handler outlived its object";
}

TEST(SignalConnection, EndsWithItsLastHolderAndKeepsTheObjectUntilThen) {
  auto calls = std::make_shared<int>(0);
  const auto action = GObjectRef<GSimpleAction>::adopt(newAction());
  {
    auto connection = SignalConnection::connect<void(GSimpleAction*, GVariant*)>(
        action.get(), "activate", [calls](GSimpleAction*, GVariant*) { ++*calls; });
    // One reference is the test's own, the other the connection's.
    EXPECT_EQ(G_OBJECT(action.get())->ref_count, 2u);
    SignalConnection moved = std::move(connection);
    // Assigning over the moved-from connection must not end the handler, whose id now lies in
    // `moved`; the next activation still counts.
    connection = SignalConnection();
    activate(action.get(), "x");
    EXPECT_EQ(*calls, 1);
  }
  activate(action.get(), "x");
  EXPECT_EQ(*calls, 1) << "the handler ran after its connection ended";
  EXPECT_EQ(calls.use_count(), 1);
  EXPECT_EQ(G_OBJECT(action.get())->ref_count, 1u);
}

}  // namespace
}  // namespace tavrin
