// The walk of remove_tree (see tree_removal.h).
#include "platform/common/tree_removal.h"

namespace {

struct Walk {
  const TreeCalls* calls;
  char* path;
};

void remove_found(void* context, uint32_t length) {
  Walk* walk = static_cast<Walk*>(context);
  remove_tree_with(*walk->calls, walk->path, length);
}

}  // namespace

bool remove_tree_with(const TreeCalls& calls, char* path, uint32_t length) {
  TreeEntry entry;
  if (!calls.inspect(path, &entry)) return false;
  // The link itself, as it is: a read-only one stays.
  if (entry.link) return entry.folder ? calls.erase_folder(path) : calls.erase_file(path);
  if (entry.read_only) calls.make_writable(path);
  if (!entry.folder) return calls.erase_file(path);
  Walk walk = {&calls, path};
  calls.list(path, length, remove_found, &walk);
  return calls.erase_folder(path);
}
