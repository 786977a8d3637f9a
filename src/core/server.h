// The Server record: every table of the server, owned for the whole run; subsystems are free functions over it.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "config/machine_definitions.h"
#include "config/messages.h"
#include "link/transfer_state.h"
#include "config/settings.h"
#include "config/users.h"
#include "platform/platform.h"
#include "drive/channel_record.h"
#include "drive/partition_links.h"
#include "storage/file_info_cache.h"
#include "storage/mount_record.h"
#include "services/monitor_state.h"
#include "services/opcode_table.h"

// Each subsystem keeps the records it defines in its own header and adds one
// member (or a few fields) to the section of this file marked with its name.
// Nothing outside a section is changed by a subsystem.

namespace orbix {

struct TerminalRenderer;

inline constexpr int max_ports = 4;
inline constexpr const char* server_version = "V1.82.62N BETA";
inline constexpr int machine_slots = 16;

// One client port (index 1..4; index 0 unused).
struct ClientState {
  // --- core: link fields and initial values ---
  uint16_t data_register = 0;
  uint16_t status_register = 0;
  int machine = 0;                    // 1..16, 0 = not yet identified
  std::string current_directory;      // the client's current PC directory
  int current_drive = 2;              // 0 = A:
  std::string status_message;         // "NN, TEXT,TT,SS"
  std::string user_class = "HIGH";
  std::string user_name;
  std::array<int, 3> preferences{};   // address_display, directory_load, percentage_display
  std::string colour_text;            // the text colour of the client's machine; "" until identified
  bool ready_shown = false;           // the port's lines show the ready pattern and no exchange began on it since
  bool clock_low_since_ready = false; // the client's clock was seen low since the ready pattern was shown
  // --- end core ---

  // --- drive ---
  std::string partition_name;         // the partition link last selected; "" = none
  std::array<std::string, 26> drive_directories{};  // last directory used per PC drive (0 = A:)
  std::string command_buffer;         // command-channel text not yet executed
  std::array<ChannelRecord, channel_slots + 1> channels{};  // 1..10; 0 = blank template
  int talk_slot = 0;                  // 1..10 selected by TALK; 0 = none
  int listen_slot = 0;                // 1..10 selected by LISTEN; 0 = none
  std::array<std::string, channel_slots + 1> open_file_key{};  // per slot; "" = none
  std::array<BlockBuffer, block_buffer_count> block_buffers{};
  std::array<ChannelFile, channel_slots + 1> channel_files{};  // per slot
  std::array<std::string, pipeline_entries + 1> pipeline{};     // 1..16, 1 = most recent; "" = empty
  // --- end drive ---

  // --- storage ---
  MountRecord mount;                  // the client's image for sector access
  // --- end storage ---

  // --- config ---
  // --- end config ---
};

// Values of the request being served (valid during one request).
struct RequestValues {
  // --- core ---
  char request_kind = 0;
  std::string request_name;           // at most 128 characters
  int secondary_address = 0;
  int channel_byte = 0;
  int client_error = 0;
  bool reply_suppressed = false;
  bool client_in_c128_mode = false;
  bool auto_run = false;
  std::string colour_text;
  std::string received_name;          // the name as the client sent it (for the request log)
  // --- end core ---

  // --- core: dispatcher and client services ---
  int32_t program_pointer = 0;        // where the next generated BASIC line goes
  // --- end core: dispatcher and client services ---

  // --- drive: the name parser's results ---
  std::string request_type = "*";     // "*", "PRG", "SEQ", "USR", "REL", "DIR", "VOL", "IBM"
  int type_flags = 0;                 // 0x80 + type code when a suffix names a type
  std::array<bool, 16> type_filter{}; // by type code: which types a search or listing returns
  int record_length = 0;              // ",L," + character
  bool replace_flag = false;          // "@"
  bool append_flag = false;           // ",A": written after the end of an existing file
  bool directory_flag = false;        // "$"
  bool path_flag = false;             // ",PATH"
  bool path_only = false;             // the name was a path and nothing after it ("\\", "SUB/")
  // --- end drive ---

  // --- storage ---
  std::string resolved_name;          // PC name of the found file; "" = not found
  int resolved_type_code = 0;         // its type code (+128 closed, +64 locked)
  // --- end storage ---

  // --- storage: load, save, listings ---
  bool prefix_drive_not_ready = false;  // the name's drive prefix named a drive that is not ready
  // --- end storage: load, save, listings ---
};

struct Server {
  Platform platform;

  // --- core: ports, link and service loop ---
  std::array<ClientState, max_ports + 1> clients{};  // 1..4
  int current_port = 1;
  int port_count = 4;
  uint16_t current_data_register = 0x378;
  uint16_t current_status_register = 0x379;
  uint32_t link_timeout = 15000;
  double link_stall_seconds = 5.0;    // a client silent this long in mid-exchange is dropped
  double request_wait_seconds = 60.0; // a request whose client kept the server waiting this long in all is dropped
  double input_idle_seconds = 300.0;  // a client that types nothing at a prompt this long is dropped
  uint64_t request_wait_reads = 0;    // status reads the current request has waited for its client
  RequestValues request;
  TextScreen screen;                  // the operator console's 80 x 25 cells
  std::string home_directory;         // "C:\\ORBIX\\": current at start, ends in a backslash
  std::string server_directory = "\\";  // "\\ORBIX" when it exists
  std::string version = server_version;
  int cache_size = default_cache_size;  // file-information cache entries ("/C:")
  std::string command_line;           // the DOS command line (switches)
  bool background = false;            // console in the background
  bool background_notice_pending = false;
  int display_page = 1;               // console page 1..7
  char last_request_kind = 0;         // last request other than "R"/"W"; 0 = none
  bool screen_saved = false;          // saved_screen holds a screen
  std::array<uint8_t, 4000> saved_screen{};
  int saved_cursor_row = 0, saved_cursor_column = 0;
  std::string saved_directory;        // "" = none
  int saved_drive = -1;
  bool headless = false;              // nothing drawn, no keys read
  bool running = true;                // cleared by exit_server
  const volatile int* stop_signal = nullptr;  // set by SIGINT/SIGTERM: run exit_server
  uint64_t link_stalls = 0;           // requests abandoned because a client stalled
  std::array<uint32_t, 21> diagnostic_table_a{}, diagnostic_table_b{};  // 1..20, shown by the "|" key
  std::FILE* request_log = nullptr;   // a line per request (standard error, --log FILE); nullptr = none
  std::FILE* error_log = nullptr;     // stalls and failed requests (standard error when headless)
  std::chrono::steady_clock::time_point request_started{};  // of the request being logged
  uint64_t request_started_bytes = 0;  // link_bytes when it began
  // --- end core ---

  // --- core: dispatcher and client services ---
  TransferState transfer;             // the block transfer in progress and the last speed
  // --- end core: dispatcher and client services ---

  // --- link ---
  uint64_t link_bytes = 0;            // bytes moved over the link, both ways (for the request log)
  // --- end link ---

  // --- drive ---
  PartitionLinks partition_links;
  OpenFileRegistry open_files{};      // PC files held open by data channels of any client
  std::array<int, mount_list_size + 1> mount_list_owner{};  // per entry 1..255: 0 free, else the locking port
  // --- end drive ---

  // --- storage ---
  FileInfoCache file_info_cache;
  std::vector<QuickMountEntry> quick_mounts;  // entry 0 spare, then one per mount-list entry
  std::array<uint8_t, 256> quick_mount_header{};
  std::string volume_image;           // the image the work directory's files were converted from; "" = none
  uint64_t volume_fingerprint = 0;    // of that image's bytes when they were converted
  // --- end storage ---

  // --- storage: load, save, listings ---
  int listing_progress = 0;           // next character of the listing's progress sequence
  // --- end storage: load, save, listings ---

  // --- config ---
  MessageTable messages;
  MachineDefinitions machines;
  int country_code = 1;               // the PC's country (language file name)
  bool message_file_announced = false;
  ServerSettings settings;
  std::array<std::string, 5> class_names{};      // security classes, levels 0..4
  std::array<std::string, 8> file_type_names{};  // CBM file types by type code 0..7
  int current_vm_file = 0;            // entry of settings.vm_files open as file 75; 0 = none
  std::vector<UserRecord> user_table; // the user file's records in file order (at most 100)
  // --- end config ---

  // --- console ---
  TerminalRenderer* terminal = nullptr;     // shows the screen on the operator's terminal; none when headless
  uint64_t presented_changes = UINT64_MAX;  // screen.changes when last shown
  std::chrono::steady_clock::time_point presented_at{};  // when it was last shown
  // --- end console ---

  // --- services ---
  OpcodeTable opcodes;                // the monitor's opcode table, loaded at start-up
  MonitorState monitor;               // monitor address, continuation and bookmarks, kept between runs
  int printer_lock_owner = 0;         // port holding the printer; 0 = free
  int vm_lock_owner = 0;              // port holding the virtual-memory write lock; 0 = free
  std::array<BlockBuffer, 28> vm_system_blocks{};  // virtual blocks 256..283 with virtual mounts on
  std::array<int, 2> vm_move_pair{};  // the last partition-directory move: destination, source
  MountListEntry vm_spare_entry;      // mount-list entry 0, used while entries are moved
  bool printer_job_open = false;      // single bytes were printed since the last job ended
  std::chrono::steady_clock::time_point printer_last_byte{};
  bool printer_failure_reported = false;  // the console line of a failing printer is shown once a job
  // --- end services ---
};

// The current client (the one on current_port).
inline ClientState& current_client(Server& s) { return s.clients[s.current_port]; }

}  // namespace orbix
