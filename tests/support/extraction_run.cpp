// ExtractionRun (see extraction_run.h).
#include "tests/support/extraction_run.h"

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "codec/crc32.h"
#include "engine/extract.h"
#include "engine/extract_context.h"
#include "platform/platform.h"
#include "app/ui_state.h"
#include "tests/support/native_files.h"
#include "tests/support/recording_ui.h"

namespace {

// ExtractionRun writes the archive into setup.exe in its temporary folder. extract_path then
// enters dest through an InFolder guard, resets the engine context, points it at the archive and
// runs the extraction, and the guard restores the previous folder. The accessors read the results
// back below dest. The free helpers build stored entries with their CRC, join entries into an
// archive, and format expected list lines. current_folder gives an empty string when the folder
// cannot be read.
std::string current_folder() {
#ifdef _WIN32
  char here[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryA(sizeof here, here);
  // A result above MAX_PATH is the size the buffer would need, so the folder did not fit.
  return length > 0 && length <= MAX_PATH ? std::string(here) : std::string();
#else
  char here[4096];
  return getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string();
#endif
}

bool enter(const std::string& folder) {
#ifdef _WIN32
  return SetCurrentDirectoryA(folder.c_str()) != 0;
#else
  return chdir(folder.c_str()) == 0;
#endif
}

}  // namespace

ExtractionRun::ExtractionRun() {
  // ok_ is true only when the temporary folder exists and dest could be made; tests assert ok()
  // before running.
  ok_ = dir.ok() && make_dir(dir.path("dest").c_str()) == 0;
}

int32_t ExtractionRun::run(const zip_writer::Bytes& archive, bool keep_ui) {
  write(archive);
  return extract(keep_ui);
}

void ExtractionRun::write(const zip_writer::Bytes& archive) {
  std::ofstream out(dir.path("setup.exe"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
}

int32_t ExtractionRun::extract(bool keep_ui) { return extract_path(dir.path("setup.exe"), keep_ui); }

int32_t ExtractionRun::extract_path(const std::string& archive, bool keep_ui) {
  // With keep_ui, answers and latches set before the call stay in place, as in fault_sweep's
  // run_once.
  if (!keep_ui) recording_ui::reset();
  InFolder inside(dir.path("dest"));
  if (!inside.ok()) return -1;
  reset_context();
  // archive_path points into the caller's string, which stays alive until run_extraction returns.
  ctx.archive_path = archive.c_str();
  // The current folder is dest here, so relative member paths land below it.
  const int32_t result = run_extraction();
  return result;
}

std::string ExtractionRun::dest(const std::string& relative) const { return dir.path("dest/" + relative); }

bool ExtractionRun::exists(const std::string& relative) const {
  return path_attributes(dest(relative).c_str()) != -1;
}

std::string ExtractionRun::read(const std::string& relative) const {
  std::string bytes;
  // "<missing>" stands for an absent file; fault_sweep compares against this exact text.
  return native_files::read(dest(relative), &bytes) ? bytes : "<missing>";
}

void ExtractionRun::put(const std::string& relative, const std::string& bytes) const {
  native_files::write(dest(relative), bytes);
}

std::vector<std::string> ExtractionRun::listing() const {
  std::vector<std::string> out;
  native_files::list(dir.root(), &out);
  std::sort(out.begin(), out.end());
  return out;
}

// before_ is read before the folder changes, so the destructor can go back to it.
InFolder::InFolder(const std::string& folder) : before_(current_folder()) { ok_ = enter(folder); }

InFolder::~InFolder() {
  // The folder is restored only when entering succeeded; if before_ is empty, that enter fails
  // without a report.
  if (ok_) enter(before_);
}

uint32_t crc_of(const std::string& data) {
  return crc32_update(0, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
}

zip_writer::Entry entry(const std::string& name, const std::string& data) {
  return zip_writer::stored_entry(name, data, crc_of(data));
}

zip_writer::Bytes archive_of(const std::vector<zip_writer::Entry>& entries) {
  return zip_writer::parts_of(entries).join();
}

std::string error_line(int id, const std::string& argument) {
  char line[LIST_LINE_SIZE];
  // The UI text for id is used as the format, with argument for its conversion; the result is cut
  // to LIST_LINE_SIZE.
  snprintf(line, sizeof line, recording_ui::text(id).c_str(), argument.c_str());
  return std::string("! ") + line;
}

std::string plain_line(int id, const std::string& argument) {
  char line[LIST_LINE_SIZE];
  snprintf(line, sizeof line, recording_ui::text(id).c_str(), argument.c_str());
  return line;
}
