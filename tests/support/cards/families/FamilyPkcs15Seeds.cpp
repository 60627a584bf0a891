/*
 * Turns the card images of the registered flows into seeds for PKCS#15 parsing. Each file tree is
 * flattened into paths and contents, trees without a matching file id are passed over, and the
 * rest are encoded whole. Equal encodings are kept once.
 */
#include "support/cards/families/FamilyPkcs15Seeds.h"

#include "support/cards/families/FamilyFlows.h"

#include <set>
#include <string>

namespace {

void collect(const sim::FileNode& node, ByteBuffer path, std::vector<CardImageFile>& files)
{
    // The path is taken by value, so siblings start from the same parent path. Nested files 3F00,
    // 5015 and 5031 give 3F 00 50 15 50 31.
    path.append(static_cast<BYTE>(node.fid >> 8));
    path.append(static_cast<BYTE>(node.fid & 0xFF));
    if (node.kind == sim::FileKind::Transparent)
        files.push_back({path, ByteBuffer(node.content.data(), static_cast<int>(node.content.size()))});
    for (const sim::FileNode& child : node.children)
        collect(child, path, files);
}

bool holdsPkcs15(const std::vector<CardImageFile>& files)
{
    for (const CardImageFile& file : files) {
        const int n = file.path.size();
        // Only the last two path bytes, the file's own id, are compared; a directory with such an
        // id does not count.
        if (n >= 2 && file.path[n - 2] == 0x50 && (file.path[n - 1] == 0x31 || file.path[n - 1] == 0x32))
            return true;
    }
    return false;
}

} // namespace

std::vector<CardImageFile> transparentFiles(const sim::CardImage& image)
{
    std::vector<CardImageFile> files;
    collect(image.mf, ByteBuffer(), files);
    return files;
}

std::vector<Pkcs15Fixture::Seed> familyPkcs15Seeds()
{
    std::vector<Pkcs15Fixture::Seed> seeds;
    std::set<std::string> trees;
    for (const FamilyFlow* flow : familyFlows()) {
        const std::vector<CardImageFile> files = transparentFiles(flow->image());
        if (!holdsPkcs15(files))
            continue;
        const ByteBuffer image = CardImage::encode(files);
        // The explicit length keeps zero bytes in the key, and insert reports false for a tree
        // already seen.
        if (trees.insert(std::string(reinterpret_cast<const char*>(image.data()), image.size())).second)
            seeds.push_back({"card-" + flow->name, image});
    }
    return seeds;
}
