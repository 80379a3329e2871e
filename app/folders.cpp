// Folder picker and destination creation for the main dialog.
#include "app/folders.h"

#include <shlobj.h>

#include "platform/platform.h"

int browse_for_folder(HWND owner, const char* title, char* out) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return 0;

  char display_name[PATH_SIZE];
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = display_name;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;

  int written = 0;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  if (item != nullptr) {
    char path[PATH_SIZE];
    if (SHGetPathFromIDListA(item, path)) {
      lstrcpynA(out, path, PATH_SIZE);
      written = 1;
    }
    allocator->Free(item);
  }
  allocator->Release();
  return written;
}

void make_path(char* path) {
  // An existing file of that name is left alone: entering it fails later.
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return;
  // Each folder on the way, then the whole path. Failures are expected: the
  // drive part ("C:") and folders that exist already.
  for (char* p = path; *p != '\0'; ++p) {
    if (*p != '\\') continue;
    *p = '\0';
    CreateDirectoryA(path, nullptr);
    *p = '\\';
  }
  CreateDirectoryA(path, nullptr);
}
