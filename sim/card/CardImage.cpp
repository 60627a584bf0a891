/*
 * Turns file paths into text and back and walks the image's file tree by them. Each id after the
 * master file picks a child of the directory reached so far; find gives up at a gap, while makeDf
 * fills it with a new directory. The node pointers handed out lead into the image itself.
 */
#include "sim/card/CardImage.h"

#include <cstdio>

namespace sim {

bool parsePath(const std::string& text, Path& out)
{
    Path path;
    std::size_t start = 0;
    // The bound includes the end, so empty text or a trailing slash yields an empty part, which is
    // refused.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string part = text.substr(start, end - start);
        Bytes id;
        // Both sizes matter: parseHex skips blanks, so "3F" followed by two blanks has four
        // characters but gives one byte.
        if (part.size() != 4 || !parseHex(part, id) || id.size() != 2)
            return false;
        path.push_back(static_cast<std::uint16_t>(id[0] << 8 | id[1]));
        start = end + 1;
    }
    if (path.empty() || path.front() != 0x3F00)
        return false;
    out = std::move(path);
    return true;
}

std::string pathText(const Path& path)
{
    std::string out;
    char buf[8];
    for (std::size_t i = 0; i < path.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%04X", i ? "/" : "", path[i]);
        out += buf;
    }
    return out;
}

FileNode* FileNode::child(std::uint16_t id)
{
    for (FileNode& c : children)
        if (c.fid == id)
            return &c;
    return nullptr;
}

const FileNode* FileNode::child(std::uint16_t id) const
{
    for (const FileNode& c : children)
        if (c.fid == id)
            return &c;
    return nullptr;
}

FileNode* CardImage::find(const Path& path)
{
    return const_cast<FileNode*>(static_cast<const CardImage*>(this)->find(path));
}

const FileNode* CardImage::find(const Path& path) const
{
    if (path.empty() || path.front() != 0x3F00)
        return nullptr;
    const FileNode* node = &mf;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (!node->isDf())
            return nullptr;
        node = node->child(path[i]);
        if (!node)
            return nullptr;
    }
    return node;
}

FileNode* CardImage::makeDf(const Path& path)
{
    if (path.empty() || path.front() != 0x3F00)
        return nullptr;
    FileNode* node = &mf;
    for (std::size_t i = 1; i < path.size(); ++i) {
        FileNode* next = node->child(path[i]);
        // A new directory has no children, so once one is made the rest of the path is new too;
        // null is therefore returned only with the tree unchanged.
        if (!next) {
            FileNode df;
            df.kind = FileKind::Df;
            df.fid = path[i];
            node->children.push_back(std::move(df));
            next = &node->children.back();
        }
        if (!next->isDf())
            return nullptr;
        node = next;
    }
    return node;
}

}  // namespace sim
