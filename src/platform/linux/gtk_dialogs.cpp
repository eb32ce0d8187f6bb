// Native dialogs: the open picker, the yes/no question and the save picker for downloads.
#include "platform/linux/gtk_desktop.h"

namespace corvane::platform {

namespace {

// A dialog while it runs: a quit ends it (see GtkDesktop::quit).
struct RunningDialog {
  // Registers on construction and unregisters on destruction, so the entry lasts exactly as long
  // as the dialog's loop; a copy would remove the same id twice, hence no copying.
  GtkDesktop& desktop;
  std::uint64_t id;
  RunningDialog(GtkDesktop& owner, std::function<void()> end) : desktop(owner), id(owner.add_running_dialog(std::move(end))) {}
  ~RunningDialog() { desktop.remove_running_dialog(id); }
  RunningDialog(const RunningDialog&) = delete;
  RunningDialog& operator=(const RunningDialog&) = delete;
};

// Runs a native dialog to its answer; a quit hides it, which ends its loop with no answer.
gint run_native(GtkDesktop& desktop, GtkNativeDialog* dialog) {
  // Once the program is quitting no new loop starts; the caller sees a cancel and still frees its
  // dialog.
  if (desktop.quitting()) return GTK_RESPONSE_CANCEL;
  // The callback holds a bare pointer, so the registration has to end before the caller releases
  // the dialog; it does, as this object dies when the function returns.
  RunningDialog running(desktop, [dialog] { gtk_native_dialog_hide(dialog); });
  return gtk_native_dialog_run(dialog);
}

// Runs a message dialog to its answer; a quit answers it as cancelled.
gint run_message(GtkDesktop& desktop, GtkDialog* dialog) {
  if (desktop.quitting()) return GTK_RESPONSE_CANCEL;
  // A cancel response makes gtk_dialog_run return, and both callers read anything but their one
  // positive answer as false.
  RunningDialog running(desktop, [dialog] { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); });
  return gtk_dialog_run(dialog);
}

}  // namespace

std::uint64_t GtkDesktop::add_running_dialog(std::function<void()> end) {
  // The counter gives nested dialogs separate entries, so they can be removed in any order.
  const std::uint64_t id = next_dialog_++;
  running_dialogs_.emplace(id, std::move(end));
  return id;
}

void GtkDesktop::remove_running_dialog(std::uint64_t id) { running_dialogs_.erase(id); }

// Answers the chosen paths, or nothing when the dialog was cancelled, ended by a quit, or accepted
// without a local path; a returned vector is never empty.
std::optional<std::vector<std::string>> GtkDesktop::run_open_dialog(GtkWindow* parent,
                                                                     const OpenDialogOptions& options) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // A null title leaves the choice of title to GTK. The native chooser is not a widget: the
  // reference made here is given back with g_object_unref, not gtk_widget_destroy.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent, action, "选择", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // An extension comes without its dot: "png" becomes "*.png", while "*" stays as it is and
      // matches every file. The temporary string lives until the call returns.
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  std::optional<std::vector<std::string>> chosen;
  if (run_native(*this, GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    // Both the list and its strings belong to the caller, so each path is copied before
    // g_slist_free_full releases them.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.emplace_back(static_cast<const char*>(f->data));
    }
    g_slist_free_full(files, g_free);
    if (!paths.empty()) chosen = std::move(paths);
  }
  g_object_unref(dialog);
  return chosen;
}

bool GtkDesktop::run_ask_dialog(GtkWindow* parent, const std::string& title, const std::string& message) {
  // The text goes through "%s" so that a percent sign in it is shown as written and not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const int answer = run_message(*this, GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Closing the window gives another response than YES, so it counts as no.
  return answer == GTK_RESPONSE_YES;
}

bool GtkDesktop::run_warning_dialog(GtkWindow* parent, const std::string& title, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const int answer = run_message(*this, GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Only the OK button gives true; cancel, closing the window and a quit all give false.
  return answer == GTK_RESPONSE_OK;
}

std::optional<std::string> GtkDesktop::run_save_dialog(GtkWindow* parent, const std::string& suggested_name) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK itself asks before an existing file is chosen, so the caller gets a path the user has
  // already confirmed.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
  std::optional<std::string> target;
  if (run_native(*this, GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    // An accepted choice without a local path gives null, which ends like a cancel: target stays
    // empty.
    if (file != nullptr) {
      target = file;
      g_free(file);
    }
  }
  g_object_unref(dialog);
  return target;
}

}  // namespace corvane::platform
