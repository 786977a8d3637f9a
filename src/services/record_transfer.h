// Record transfers: a record of a client's open relative file moved straight into or out of client memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orbix {

struct Server;

// The fields of a record-transfer name: "VMR;" r (2 bytes) ";" a (2 bytes) ";" f.
struct RecordTransferName {
  uint16_t record = 0;
  uint16_t address = 0;
  uint8_t logical_file = 0;
};
// Nothing when the name is not exactly of that form.
std::optional<RecordTransferName> parse_record_transfer_name(const std::string& name);

// LOAD of a "VMR;" name: the record goes into client memory.
void record_transfer_read(Server& s);
// SAVE of a "VMR;" name: the record comes from client memory.
void record_transfer_write(Server& s);

}  // namespace orbix
