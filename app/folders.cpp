// Folder picker and destination creation for the main dialog.
#include "app/folders.h"

#include <shlobj.h>

#include "app/wide_text.h"
#include "platform/platform.h"
#include "platform/win32/wide_path.h"

int browse_for_folder(HWND owner, const char* title, char* out, uint32_t size) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return 0;

  WCHAR display_name[MAX_PATH];
  WideText wide_title(title);
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = display_name;
  info.lpszTitle = wide_title.get();
  info.ulFlags = BIF_RETURNONLYFSDIRS;

  int written = 0;
  LPITEMIDLIST item = SHBrowseForFolderW(&info);
  if (item != nullptr) {
    WCHAR path[MAX_PATH];
    if (SHGetPathFromIDListW(item, path) && win32_paths::wide_to_utf8(path, out, size)) written = 1;
    allocator->Free(item);
  }
  allocator->Release();
  return written;
}

void make_path(char* path) {
  // An existing file of that name is left alone: entering it fails later.
  if (path_attributes(path) != -1) return;
  // Each folder on the way, then the whole path. Failures are expected: the
  // drive part ("C:") and folders that exist already.
  for (char* p = path; *p != '\0'; ++p) {
    if (*p != '\\') continue;
    *p = '\0';
    if (p > path) make_dir(path);
    *p = '\\';
  }
  make_dir(path);
}
