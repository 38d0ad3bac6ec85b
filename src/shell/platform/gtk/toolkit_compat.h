#pragma once
// Workarounds for GTK 3 itself, each saying what it answers. Installed once, after gtk_init.

namespace shell::platform::gtk {

// The file chooser makes its location entry and gives it the focus when a key opens it (Ctrl+L,
// or "/" typed in the file list); a key that comes before the next frame (the release of that
// very key, or fast typing) went to the entry unrealised: Gtk-CRITICAL on the terminal, and the
// chooser's models read before they were set. A key for a window whose focus widget is not yet
// realised realises that widget first.
void install_toolkit_workarounds();

}  // namespace shell::platform::gtk
