// The interface language and the resources in it (see language.h).
#include "app/language.h"

#include "app/ui_state.h"
#include "script/script_interpreter.h"

namespace {

// A string-table block holds 16 texts, each its length and its characters.
constexpr int STRINGS_PER_BLOCK = 16;
// The resource types, as numbers for the wide calls.
const WCHAR* const DIALOG_TYPE = MAKEINTRESOURCEW(5);   // RT_DIALOG
const WCHAR* const STRING_TYPE = MAKEINTRESOURCEW(6);   // RT_STRING

HINSTANCE instance() { return static_cast<HINSTANCE>(ui_state.Instance); }

// The resource languages of the two interface languages, as res/ tags them.
WORD resource_language(int32_t language) {
  return language == LANGUAGE_ENGLISH ? MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)
                                      : MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
}

// The resource in the interface language, else the German one; its bytes
// and their count.
const void* find_resource(const WCHAR* type, const WCHAR* name, DWORD* size) {
  HRSRC found = FindResourceExW(instance(), type, name, resource_language(ui_state.Language));
  if (found == nullptr) found = FindResourceExW(instance(), type, name, resource_language(LANGUAGE_GERMAN));
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(instance(), found);
  *size = SizeofResource(instance(), found);
  return loaded != nullptr ? LockResource(loaded) : nullptr;
}

}  // namespace

void choose_language(const char* script) {
  const LanguageChoice choice = script != nullptr ? script_language(script) : CHOOSE_GERMAN;
  bool english = choice == CHOOSE_ENGLISH;
  if (choice == CHOOSE_AUTO) english = PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_GERMAN;
  ui_state.Language = english ? LANGUAGE_ENGLISH : LANGUAGE_GERMAN;
}

const DLGTEMPLATE* dialog_template(const WCHAR* name) {
  DWORD size = 0;
  return static_cast<const DLGTEMPLATE*>(find_resource(DIALOG_TYPE, name, &size));
}

INT_PTR show_dialog(const WCHAR* name, HWND owner, DLGPROC procedure, LPARAM parameter) {
  const DLGTEMPLATE* found = dialog_template(name);
  if (found == nullptr) return -1;
  return DialogBoxIndirectParamW(instance(), found, owner, procedure, parameter);
}

const WCHAR* string_resource(int id, int* length) {
  *length = 0;
  if (id < 0) return nullptr;
  DWORD size = 0;
  const WCHAR* block = static_cast<const WCHAR*>(
      find_resource(STRING_TYPE, MAKEINTRESOURCEW(id / STRINGS_PER_BLOCK + 1), &size));
  if (block == nullptr) return nullptr;
  const WCHAR* const end = block + size / sizeof(WCHAR);
  // Past the texts in front of this one, each its length and its characters.
  const WCHAR* at = block;
  for (int skip = id % STRINGS_PER_BLOCK; skip > 0 && at < end; --skip) at += 1 + *at;
  if (at >= end || *at == 0 || at + 1 + *at > end) return nullptr;
  *length = *at;
  return at + 1;
}
