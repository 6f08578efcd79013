// KorvantaMenu: the menu-bar helper of Korvanta. No arguments; its only switch is the environment
// variable KORVANTA_CAPTURE_MODE. Exits with status 0 when it ends itself or is told to end.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app_delegate.h"
#include "curl_client.h"
#include "gtk/gtk_host.h"

int main(int argc, char** argv) {
  using namespace korvanta::menu;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "KorvantaMenu: cannot open a display\n");
    return 1;
  }
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // Destroyed in reverse: the delegate, then the client (whose worker may still post to the host),
  // then the host.
  GtkHost host;
  CurlClient http;
  AppDelegate delegate(host, http, Launch{executable, capture_mode_on(std::getenv(kCaptureModeVariable))});
  delegate.applicationDidFinishLaunching();
  host.run();
  return 0;
}
