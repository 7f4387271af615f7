/*
 * Turns a StoreShape into an ordered list of name and value entries and writes them as the
 * description text beside a newly built store. On a later load it compares the stored text with
 * this call's, byte for byte. Only when the two differ are both parsed back into entries, so that
 * the stop message can name each entry whose values differ. A missing description is returned to
 * the caller as false, not treated as an error.
 */
#include "transport/driver/store_description.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_file.h"

namespace transport {

using namespace cmn;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// %.17g gives enough significant digits for any double to read back as the same value, so equal
// doubles always give equal text and the whole-text comparison in check_store_description decides
// equality.
std::string exact(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

Entries entries_of(const StoreShape& s) {
  const TransportGrid& g = *s.grid;
  Entries e = {{"grid points", std::to_string(g.ntot + 1)},    {"first energy (Hartree)", exact(g.emin_ex)},
               {"energy step (Hartree)", exact(g.estep)},      {"eta (Hartree)", exact(s.eta)},
               {"device orbitals", std::to_string(s.norbdev)}, {"contacts", std::to_string(s.contacts.size())}};
  // One triple of entries per contact, numbered from 1; cstart and cend are indexed alongside
  // contacts, so they must hold at least as many elements as contacts does.
  for (std::size_t k = 0; k < s.contacts.size(); ++k) {
    const std::string contact = "contact " + std::to_string(k + 1);
    e.push_back({contact + " orbitals", std::to_string(s.cstart[k]) + ".." + std::to_string(s.cend[k])});
    e.push_back({contact + " bound layer orbitals", std::to_string(s.contacts[k].mbound_end)});
    e.push_back({contact + " fictitious", s.contacts[k].fictcont ? "T" : "F"});
  }
  return e;
}

std::string text_of(const Entries& entries) {
  std::string text;
  for (const auto& [name, value] : entries) text += name + " = " + value + "\n";
  return text;
}

// The entries of a description's text; a line without " = " is a name
// without value.
Entries parse(const std::string& text) {
  Entries e;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Only the first " = " splits the line, so a value that itself contains " = " stays whole.
    const std::size_t eq = line.find(" = ");
    if (eq == std::string::npos)
      e.push_back({line, ""});
    else
      e.push_back({line.substr(0, eq), line.substr(eq + 3)});
  }
  return e;
}

std::string value_in(const Entries& e, const std::string& name) {
  for (const auto& [n, v] : e)
    if (n == name) return v;
  // "none" marks an entry missing on one side, so a store with fewer contacts reports, for
  // example, "contact 3 orbitals: none in the store, 5..8 in this call".
  return "none";
}

// "name: a in the store, b in this call" for every entry of either that
// differs, in the order of this call's entries, then the store's others.
std::string differences(const Entries& stored, const Entries& run) {
  std::string list;
  const auto note = [&](const std::string& name) {
    const std::string a = value_in(stored, name), b = value_in(run, name);
    if (a == b) return;
    list += (list.empty() ? "" : "; ") + name + ": " + a + " in the store, " + b + " in this call";
  };
  for (const auto& entry : run) note(entry.first);
  // Entries that both sides have were already compared by the loop above; this loop adds only the
  // store's entries that this call lacks.
  for (const auto& entry : stored)
    if (value_in(run, entry.first) == "none") note(entry.first);
  // When the texts differ but every name's first value matches, for example through a repeated
  // name or a different order, nothing is listed and this fallback names the mismatch instead.
  return list.empty() ? "its entries are repeated or out of order" : list;
}

}  // namespace

std::string store_description(const StoreShape& shape) { return text_of(entries_of(shape)); }

void write_store_description(const StoreShape& shape, const std::string& dir) {
  write_whole_file(dir + "/" + store_description_name, store_description(shape));
}

bool check_store_description(const StoreShape& shape) {
  // The path is fixed under SelfEneR, so this checks the store in place, not one being built in
  // SelfEneR.new.
  if (!std::filesystem::exists(store_description_file)) return false;
  const std::string stored = read_whole_file(store_description_file);
  const std::string run = store_description(shape);
  // The whole texts are compared, so any changed digit, count or order of entries leads to the
  // stop below.
  if (stored == run) return true;
  stop_program(StopKind::error, to_error,
               std::string("ERROR ") + store_description_file +
                   ": the stored self-energies belong to another grid or other contacts (" +
                   differences(parse(stored), parse(run)) + "); compute them again with calcselfener 1");
}

void warn_undescribed_store(LineSink& out) {
  list_write(out, std::string("WARNING: no ") + store_description_file +
                      " (a store of an older version): its grid and contacts are not checked");
}

}  // namespace transport
