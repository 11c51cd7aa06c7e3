/*
 * Loads the icon at each listed size and checks its dimensions and alpha channel, then checks that
 * sizes outside the list give null.
 */
#include "resources/app_icon.h"

#include <gtest/gtest.h>

#include <iterator>

namespace resources {
namespace {

TEST(AppIcon, EveryCompiledInSizeLoadsAsASquareOfThatSize) {
  for (int size : kAppIconSizes) {
    SCOPED_TRACE(size);
    GdkPixbuf* icon = LoadAppIcon(size);
    // ASSERT ends the test here, so the checks below never run on a null icon.
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), size);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), size);
    // Drawn on a transparent canvas with rounded corners.
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    g_object_unref(icon);
  }
  GList* list = AppIconList();
  EXPECT_EQ(g_list_length(list), std::size(kAppIconSizes));
  // Frees the list nodes and drops the reference held on each icon.
  g_list_free_full(list, g_object_unref);
}

TEST(AppIcon, SizesNotCompiledInGiveNothing) {
  for (int size : {0, -16, 24, 512}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(LoadAppIcon(size), nullptr);
  }
}

}  // namespace
}  // namespace resources
