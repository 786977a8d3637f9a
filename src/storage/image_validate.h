// "V" on a disk image (the BAM rebuilt from the chains, unclosed entries removed) and a check of an image's BAM.
#pragma once

#include <string>
#include <vector>

#include "storage/image_writer.h"

namespace orbix {

// Rebuilds the BAM from the header, the directory and the chains of the closed
// files, and removes every unclosed entry. A chain that leaves the disk or
// loops stops the validate with its address; the image is then unchanged.
ImageResult validate_image(DiskImage& image);

// What is wrong with the image's BAM, one line per fault: a block allocated
// that no chain holds, a chain block marked free, a block in two chains, a
// chain that cannot be followed, a track whose free count and bitmap disagree.
// Empty for a sound image.
std::vector<std::string> check_image_bam(const DiskImage& image);

}  // namespace orbix
