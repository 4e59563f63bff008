// What the drivers see of a name (see serverport.h).
#include "trees/serverport.h"

namespace qel::trees {
namespace {

std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

NameSeen seeName(ServerPort& server, const std::string& path, int64_t bound) {
    NameSeen seen;
    const Listing listing = server.list(path);
    int64_t listedSize = -1;
    if (listing.reply.done) {
        // The path may be relative, so the leaf is taken from its absolute form.
        seen.listed = listedUnder(listing, leafOf(server.absolute(path)), listedSize);
    } else if (listing.reply.lineLost || listing.reply.cancelled) {
        // Handed over in retr, where the callers look for a lost line or a cancel.
        seen.retr = listing.reply;
        return seen;
    }
    // SIZE is asked only where the listing did not show a file with its size.
    if (seen.listed != Listed::File || listedSize < 0) {
        const Reply sized = server.size(path, seen.sizeGiven);
        if (sized.lineLost || sized.cancelled) {
            seen.retr = sized;
            return seen;
        }
    }
    seen.given = listedSize >= 0 ? listedSize : seen.sizeGiven;
    // Tried even when the listing shows nothing, so the reply can be weighed against it.
    seen.retr = server.retrieve(path, bound, seen.bytes);
    return seen;
}

}  // namespace qel::trees
