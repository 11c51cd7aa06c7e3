/*
 * Checks GObjectPtr by watching the reference count and the finalization of a real GObject. Each
 * test lets Probe create an object with one reference, then follows how handles take, share and
 * drop it.
 */
#include "engine/gobject_ptr.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// A plain object whose finalization is seen through a weak reference.
struct Probe {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  bool finalized = false;
  Probe() {
    // A weak reference does not add to the count. The callback writes through the address of
    // finalized, so the probe must stay in place until the object dies.
    g_object_weak_ref(
        object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalized);
  }
  guint refs() const { return G_OBJECT(object)->ref_count; }
};

TEST(GObjectPtrTest, AdoptTakesTheReferenceAndDropsItOnEveryWayOut) {
  Probe probe;
  {
    GObjectPtr<GObject> owner = Adopt(probe.object);
    EXPECT_EQ(probe.refs(), 1u);
    GObjectPtr<GObject> copy = owner;
    EXPECT_EQ(probe.refs(), 2u);
    GObjectPtr<GObject> moved = std::move(copy);
    // Moving hands the reference over, so the source is empty and the count stays at 2.
    EXPECT_FALSE(copy);
    EXPECT_EQ(probe.refs(), 2u);
    // Assigning an empty handle releases the old reference, which leaves owner with the last one.
    moved = GObjectPtr<GObject>();
    EXPECT_EQ(probe.refs(), 1u);
  }
  EXPECT_TRUE(probe.finalized);
}

TEST(GObjectPtrTest, RetainAddsAReferenceOfItsOwn) {
  Probe probe;
  {
    GObjectPtr<GObject> held = Retain(probe.object);
    EXPECT_EQ(held.get(), probe.object);
    EXPECT_EQ(probe.refs(), 2u);
    held.reset();
    EXPECT_EQ(probe.refs(), 1u);
    EXPECT_FALSE(held);
  }
  EXPECT_FALSE(probe.finalized);
  // Retain left the probe's own reference untouched, so the test has to release it.
  g_object_unref(probe.object);
  EXPECT_TRUE(probe.finalized);
}

}  // namespace
}  // namespace engine
