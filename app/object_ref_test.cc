/*
 * Checks the holder by counting references: once on real GObjects, through their count and a
 * finalization flag, and once with counting functions of the test's own.
 */
#include "app/object_ref.h"

#include <gtest/gtest.h>

#include <utility>

namespace tavrin {
namespace {

// A plain GObject that records its finalization.
struct Watched {
  // The callback writes into this struct, so it must stay in place until the object is gone.
  Watched() : object(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))) {
    g_object_weak_ref(
        object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalized);
  }
  GObject* object;
  bool finalized = false;
};

// Valid only while the object lives, as it reads the object's own field.
guint refCount(GObject* object) { return g_atomic_int_get(&object->ref_count); }

TEST(GObjectRef, MovesKeepOneReferenceAndTheLastHolderGivesItBack) {
  Watched first;
  Watched second;
  {
    auto held = GObjectRef<GObject>::adopt(first.object);
    // Adopting left the count at 1; retaining makes it 2.
    const auto extra = GObjectRef<GObject>::retain(first.object);
    EXPECT_EQ(refCount(first.object), 2u);

    GObjectRef<GObject> moved(std::move(held));
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.get(), first.object);
    EXPECT_EQ(refCount(first.object), 2u);

    auto& alias = moved;
    moved = std::move(alias);
    EXPECT_EQ(moved.get(), first.object);
    EXPECT_EQ(refCount(first.object), 2u);

    // Assigning over a holder gives its own reference back first.
    auto other = GObjectRef<GObject>::adopt(second.object);
    // The second object's only reference goes here, while the first's merely changes holder.
    other = std::move(moved);
    EXPECT_TRUE(second.finalized);
    EXPECT_EQ(refCount(first.object), 2u);
    // Now only extra holds the first object, until the block ends.
    other.reset();
    EXPECT_EQ(refCount(first.object), 1u);
    EXPECT_FALSE(first.finalized);
  }
  EXPECT_TRUE(first.finalized);
}

struct CountingCalls {
  // The totals are static and never reset, so another test using them would upset the exact
  // numbers expected below.
  static inline int refs = 0;
  static inline int unrefs = 0;
  static void ref(int*) { ++refs; }
  static void unref(int*) { ++unrefs; }
};

TEST(GObjectRef, CountsWithTheFunctionsItIsGiven) {
  int boxed = 0;
  {
    const auto adopted = GObjectRef<int, CountingCalls>::adopt(&boxed);
    auto retained = GObjectRef<int, CountingCalls>::retain(&boxed);
    const auto moved = std::move(retained);
    EXPECT_EQ(CountingCalls::refs, 1);
    EXPECT_EQ(CountingCalls::unrefs, 0);
  }
  // Two holders gave back one reference each, adopted and moved; the emptied retained gave back
  // none.
  EXPECT_EQ(CountingCalls::unrefs, 2);
}

}  // namespace
}  // namespace tavrin
