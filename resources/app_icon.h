// The program's icon as compiled into the executable: the large and small
// window icons and the About box's picture.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace resources {

// Sizes in pixels compiled in, smallest first.
inline constexpr int kAppIconSizes[] = {16, 32, 48, 128};
// The size the About box shows.
inline constexpr int kAboutIconSize = 48;

// A new reference to the icon of |size| pixels (one of kAppIconSizes); null
// for any other size.
GdkPixbuf* LoadAppIcon(int size);

// Every compiled-in size, for gtk_window_set_icon_list; the caller frees it
// with g_list_free_full(list, g_object_unref).
GList* AppIconList();

}  // namespace resources
