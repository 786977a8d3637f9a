// Fuzz target: the readers of the server's own files and of the clients' files, each fed arbitrary bytes.
//
// The first input byte picks the reader, the rest is the file. A reader must
// end with its error (or take what it can), never crash, hang or touch anything
// outside the drive roots.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/machine_definitions.h"
#include "config/message_file.h"
#include "config/messages.h"
#include "config/users.h"
#include "fuzz_server.h"
#include "services/opcode_table.h"
#include "storage/directory_listing.h"
#include "storage/disk_image.h"
#include "storage/file_info_cache.h"
#include "storage/orb_container.h"
#include "storage/zip_code.h"

using namespace orbix;

namespace {

void put(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The client-file names a header reader meets: the kinds are told by content and by name.
constexpr const char* header_names[] = {"FILE.ORB", "FILE.P00", "FILE.T64", "FILE.PRG", "FILE", "FILE.S01"};
// Image names: the drive model comes from the name.
constexpr const char* image_names[] = {"IMAGE.D64", "IMAGE.D71", "IMAGE.D81", "IMAGE.DHD"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t reader = data[0] % 8, variant = data[1];
  data += 2;
  size -= 2;
  fuzzing::FuzzServer f;
  Server& s = f.s;
  const std::filesystem::path orbix_dir = fuzzing::fuzz_area().drive_c / "ORBIX";
  switch (reader) {
    case 0:
      put(orbix_dir / "ORBIX.INI", data, size);
      read_config_file(s);
      break;
    case 1:
      put(orbix_dir / "ORBIX.USR", data, size);
      load_user_file(s);
      break;
    case 2:
      put(orbix_dir / "ORBIX.MDF", data, size);
      load_machine_definitions(s);
      break;
    case 3:
      put(orbix_dir / "ORBIX.OPC", data, size);
      load_opcode_table(s);
      break;
    case 4: {
      const std::string name = message_file_name(s);
      put(fuzzing::fuzz_area().drive_c / "ORBIX" / name.substr(name.find_last_of('\\') + 1), data, size);
      load_messages(s);
      break;
    }
    case 5: {
      // A client file in a directory of its own: the listing reads every header.
      put(fuzzing::fuzz_area().drive_c / "HDR" / header_names[variant % std::size(header_names)], data, size);
      parse_orb_header(data, size);
      s.clients[1].current_directory = "\\HDR";
      s.platform.dos->change_directory("\\HDR");
      s.request.secondary_address = 1;
      fill_cache_with_listing(s);
      const std::string name = header_names[variant % std::size(header_names)];
      file_end_address(s, name);
      data_start(s, name);
      break;
    }
    case 6: {
      // The input is the image's start, zero-filled or cut to a size its kind
      // takes (a misfit size is refused before any sector is read); every other
      // D64 has 40 tracks, and one input in four keeps its own size.
      const std::string name = image_names[variant % std::size(image_names)];
      std::vector<uint8_t> image(data, data + size);
      auto layout = standard_layout(drive_model_of_name(name));
      if (layout && layout->drive_model == model_1541 && (variant / 4) % 2 == 1) layout->tracks = 40;
      if (layout && (variant / 8) % 4 != 0) {
        // A hard-disk image only needs its header sector (8 MB each run would be slow).
        const size_t whole = layout->drive_model == model_hard_disk
                                 ? std::max<size_t>(size, 2 * image_sector_bytes)
                                 : image_sector_bytes * static_cast<size_t>(layout_block_count(*layout));
        image.resize(whole);
      }
      put(fuzzing::fuzz_area().drive_c / "IMG" / name, image.data(), image.size());
      s.platform.dos->make_directory("C:\\IMG\\WORK");
      mount_image_volume(s, "C:\\IMG\\" + name, "C:\\IMG\\WORK\\");
      break;
    }
    case 7: {
      // Four set files: the first three cut at lengths taken from the variant byte.
      const size_t cut = size / 4, shift = variant % 16;
      size_t from = 0;
      for (int part = 1; part <= 4; ++part) {
        size_t len = part == 4 ? size - from : std::min(size - from, cut + (part == 1 ? shift : 0));
        put(fuzzing::fuzz_area().drive_c / "ZIP" / (std::to_string(part) + "!GAME"), data + from, len);
        from += len;
      }
      s.platform.dos->change_directory("C:\\ZIP");
      decompress_zip_set(s, "GAME", "C:\\ZIP\\GAME.D64");
      break;
    }
    default: break;
  }
  fuzzing::check_confinement(f, data, size);
  return 0;
}
