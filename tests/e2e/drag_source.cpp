// A small window that offers files for dragging, as a file manager would, for the end-to-end
// tests' native drops:
//   drag_source TITLE X Y LIST_FILE
// shows a 160 x 100 window titled TITLE at X, Y on the screen. A drag started on it offers
// text/uri-list with the paths in LIST_FILE (one a line), read afresh at each drop, so one
// source serves several drops. Prints "ready" once the window is on the screen.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* list_file = nullptr;

std::vector<std::string> listed_paths() {
  std::vector<std::string> paths;
  std::ifstream in(list_file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) paths.push_back(line);
  return paths;
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
  std::vector<std::string> uris;
  for (const auto& p : listed_paths()) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (uri != nullptr) {
      uris.emplace_back(uri);
      g_free(uri);
    }
  }
  std::vector<gchar*> list;
  for (auto& u : uris) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(selection, list.data());
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: drag_source TITLE X Y LIST_FILE\n");
    return 2;
  }
  list_file = argv[4];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("skills"));
  gtk_container_add(GTK_CONTAINER(window), box);

  static GtkTargetEntry uri_target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
