/*
 * Records page start-up milestones for benchmarks. A script injected at document start posts
 * "first-script" on DOMContentLoaded and "first-paint" two animation frames later. The native
 * handler appends each name with ms_since_exec() to the file. ms_since_exec() takes the process
 * start time from /proc/self/stat in clock ticks and subtracts it from CLOCK_BOOTTIME, which
 * counts from the same boot.
 */
#include "app/startup_trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace kestrun::desktop {

namespace {

// Milliseconds since this process was exec'd, from its start time in /proc.
double ms_since_exec() {
  std::FILE* f = std::fopen("/proc/self/stat", "r");
  // Returns -1 when /proc cannot be read, which the trace file then shows.
  if (!f) return -1;
  char buf[1024];
  // At most 1023 bytes are read, which leaves room for the terminator written next.
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  (void)std::fclose(f);
  buf[n] = 0;
  // The last ')' is used because the command name itself may contain spaces or parentheses.
  const char* p = std::strrchr(buf, ')');
  unsigned long long start_ticks = 0;
  // Field 22 (starttime) counted after the command name's closing parenthesis.
  for (int field = 2; p && field < 22; ++field) p = std::strchr(p + 1, ' ');
  // If the line ends before field 22, start_ticks stays 0 and the result becomes the time since
  // boot.
  if (p) start_ticks = std::strtoull(p + 1, nullptr, 10);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double now_ms =
      static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  // For example, with 100 ticks per second, a start of 1500 ticks is 15000 ms; if the clock reads
  // 15250 ms, 250 is returned.
  return now_ms -
         static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

void install_startup_trace(WebKitUserContentManager* ucm, const char* file) {
  const char* js = R"JS(
    document.addEventListener('DOMContentLoaded', () => {
      window.webkit.messageHandlers.kestrunTrace.postMessage('first-script');
      requestAnimationFrame(() => requestAnimationFrame(() =>
        window.webkit.messageHandlers.kestrunTrace.postMessage('first-paint')));
    });)JS";
  WebKitUserScript* script =
      webkit_user_script_new(js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "kestrunTrace",
                                                                         nullptr);
  // The file's name lives as long as the handler.
  g_signal_connect_data(
      ucm, "script-message-with-reply-received::kestrunTrace",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                     gpointer data) -> gboolean {
        gchar* what = jsc_value_to_string(value);
        if (std::FILE* f = std::fopen(static_cast<const std::string*>(data)->c_str(), "a")) {
          (void)std::fprintf(f, "%s %.1f\n", what, ms_since_exec());
          (void)std::fclose(f);
        }
        g_free(what);
        return FALSE;
      }),
      new std::string(file),
      +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
}

}  // namespace kestrun::desktop
