// The option command "O": each two-character code in turn; the configuration file through "WR"; and "TD".
#include "drive/server_options.h"

#include <cstdio>

#include "config/config_writer.h"
#include "core/server.h"
#include "drive/status_messages.h"

namespace orbix {

namespace {

// Applies one code; false stops the command (the status set).
bool apply_option(Server& s, const std::string& code) {
  ServerSettings& st = s.settings;
  const bool master = current_client(s).user_class == "MASTER";
  if (code == "WR") {
    if (!master) {
      set_status(s, Status::privilege_write_options);
      return false;
    }
    if (!write_config_file(s)) {
      set_status_syntax(s);
      return false;
    }
  } else if (code == "L-" || code == "L+") {
    if (!master) {
      set_status(s, Status::privilege_lock_option);
      return false;
    }
    st.prompt_logon = code[1] == '+';
  } else if (code == "%-") {
    st.percentage_display = false;
  } else if (code == "%+") {
    st.address_display = false;
    st.percentage_display = true;
  } else if (code == "$-") {
    st.address_display = false;
  } else if (code == "$+") {
    st.address_display = true;
    st.percentage_display = false;
  } else if (code == "D-" || code == "D+") {
    st.directory_load = code[1] == '+';
  } else if (code == "B-" || code == "B+") {
    st.burst_loading = code[1] == '+';
  } else {
    set_status_syntax(s);
    return false;
  }
  return true;
}

}  // namespace

void options_command(Server& s, const std::string& codes) {
  for (size_t i = 0; i < codes.size(); i += 2) {
    if (!apply_option(s, codes.substr(i, 2))) return;
  }
  set_status(s, Status::options_set);
}

void time_and_date(Server& s) {
  const DosDate d = s.platform.clock->now();
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d %02d-%02d-%04d", d.hour, d.minute, d.second, d.month, d.day,
                d.year);
  set_status(s, status_time_date(text));
}

}  // namespace orbix
