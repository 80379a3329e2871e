// The image's load configuration. Its one field that matters here,
// DependentLoadFlags, makes Windows 10 1607 and later resolve the DLLs the
// program imports from the system folder alone, never from the program's
// own folder (a downloads folder holds whatever a browser saved there).
//
// The linker does not fill in the load configuration directory of the PE
// header from this record itself: tools/set_load_config.py does it after the
// link, finding the record by its symbol in the link map (cmake/stub.cmake).
// The record reaches up to the security cookie, whose address stays 0 (the
// program has none), and so claims no table of exception handlers either:
// older systems read what they know of it and ignore the rest.
#include <stddef.h>
#include <stdint.h>

#include <windows.h>

// The record's leading fields as the PE format lays them out; the
// pointer-sized ones are 4 bytes in 32-bit images and 8 in 64-bit ones.
struct LoadConfiguration {
  uint32_t size;                         // bytes of the record that the system may read
  uint32_t time_date_stamp;
  uint16_t major_version;
  uint16_t minor_version;
  uint32_t global_flags_clear;
  uint32_t global_flags_set;
  uint32_t critical_section_default_timeout;
  uintptr_t de_commit_free_block_threshold;
  uintptr_t de_commit_total_free_threshold;
  uintptr_t lock_prefix_table;
  uintptr_t maximum_allocation_size;
  uintptr_t virtual_memory_threshold;
#ifdef _WIN64
  uintptr_t process_affinity_mask;
  uint32_t process_heap_flags;
#else
  uint32_t process_heap_flags;
  uintptr_t process_affinity_mask;
#endif
  uint16_t csd_version;
  uint16_t dependent_load_flags;         // LOAD_LIBRARY_SEARCH_* for the imports
  uintptr_t edit_list;
  uintptr_t security_cookie;             // the cookie's address; 0: none
};

// The places the format fixes, checked against the compiler's layout.
#ifdef _WIN64
static_assert(offsetof(LoadConfiguration, dependent_load_flags) == 0x4E, "64-bit layout");
static_assert(sizeof(LoadConfiguration) == 0x60, "64-bit layout");
#else
static_assert(offsetof(LoadConfiguration, dependent_load_flags) == 0x36, "32-bit layout");
static_assert(sizeof(LoadConfiguration) == 0x40, "32-bit layout");
#endif

// The name the PE format gives the record; kept by the link although
// nothing refers to it (cmake/stub.cmake names it to the linker).
extern "C" const LoadConfiguration _load_config_used = {
    sizeof(LoadConfiguration), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, LOAD_LIBRARY_SEARCH_SYSTEM32, 0, 0};
