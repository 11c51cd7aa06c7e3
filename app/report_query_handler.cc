/*
 * Saves the asking page as a PDF report or sends it to the print dialog, and answers the page with
 * the outcome. For a save, the title becomes a file name in the Documents folder, the dialog
 * proposes it, and PrintInto prints to whatever path comes back. The dialogs and the printer may
 * finish after OnQuery has returned, so the callback travels along inside the lambdas, which hold
 * copies and never the handler itself.
 */
#include "app/report_query_handler.h"

#include <sys/stat.h>

#include <array>

#include "platform/app_paths.h"
#include "query/failure_code.h"
#include "query/json_argument.h"
#include "query/json_writer.h"
#include "query/query_rule.h"

namespace app {
namespace {

// In the order of kCommands.
enum Command { kReportSavePdf, kReportPrint };
constexpr std::array<std::string_view, 2> kCommands = {"ReportSavePdf", "ReportPrint"};
// Counted in bytes and before ".pdf" is added, so a title of 200 times 'x' gives a name of 84
// bytes.
constexpr size_t kMaxNameLength = 80;

// Neither '/' nor '\' is kept, so a title cannot name another folder. Bytes from 0x80 up are kept
// to let UTF-8 letters through; the parameter must be unsigned for that comparison to hold.
bool IsKept(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ' ' || c >= 0x80;
}

bool IsNonEmptyFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Drops the last character when the cut at |name|'s end left only part of
// its UTF-8 sequence: its lead byte and fewer continuation bytes than the
// lead announces.
void DropCutCharacter(std::string& name) {
  // Ends one past the lead byte. With 78 times 'x' and the first two bytes of "€" (E2 82), it goes
  // from 80 to 79; E2 announces 3 bytes, only 2 are there, and the name is cut back to 78.
  size_t lead = name.size();
  while (lead > 0 && (static_cast<unsigned char>(name[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return;
  const unsigned char first = static_cast<unsigned char>(name[lead - 1]);
  const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (name.size() - (lead - 1) < length) name.resize(lead - 1);
}

// The dialog texts are optional, so the result of the read is ignored and a missing one is passed
// on as "".
std::string Text(const rapidjson::Document& doc, const char* name) {
  std::string value;
  query::ReadTextMember(doc, name, &value);
  return value;
}

// Leading dots, spaces and underscores go, trailing spaces only: ".._.._etc_passwd" becomes
// "etc_passwd".
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" ._");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" ") - first + 1);
}

}  // namespace

std::string ReportFileName(const std::string& title) {
  std::string name;
  for (unsigned char c : title) {
    if (name.size() >= kMaxNameLength) break;
    name.push_back(IsKept(c) ? static_cast<char>(c) : '_');
  }
  // A cut in the middle of a UTF-8 sequence would leave a broken name.
  DropCutCharacter(name);
  // Comes after the cut, which can itself leave a space at the end.
  name = Trimmed(name);
  // Has to precede the suffix, or a title such as " .." would end up as just ".pdf".
  if (name.empty()) name = "commissioning-report";
  // The length is tested first because size() - 4 would wrap around for a shorter name and compare
  // would throw.
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) name += ".pdf";
  return name;
}

ReportQueryHandler::ReportQueryHandler(ReportPrinting printing) : printing_(std::move(printing)) {}

bool ReportQueryHandler::OnQuery(std::shared_ptr<engine::Browser> browser,
                                 std::shared_ptr<engine::Frame> frame, int64_t,
                                 const std::string& request, bool,
                                 engine::QueryCallbackPtr callback) {
  if (!frame || !query::IsWebappFrame(*frame) || !browser) return false;
  switch (query::MatchCommand(request, kCommands)) {
    case kReportSavePdf:
      SavePdf(browser->GetIdentifier(), query::QueryArgument(request), std::move(callback));
      return true;
    case kReportPrint:
      Print(browser->GetIdentifier(), std::move(callback));
      return true;
  }
  return false;
}

void ReportQueryHandler::SavePdf(int browser_id, const std::string& argument,
                                 engine::QueryCallbackPtr callback) {
  rapidjson::Document doc;
  std::string title;
  if (!query::ParseArgumentObject(argument, &doc) || !query::ReadTextMember(doc, "name", &title)) {
    callback->Failure(query::kConnectionFailure, "ReportSavePdf needs {\"name\": text}");
    return;
  }
  const std::string path = platform::DocumentsFilePath(ReportFileName(title));
  if (path.empty()) {
    callback->Failure(query::kConnectionFailure, "The Documents folder could not be found.");
    return;
  }
  // The file name holds no '/', so the last one in the path ends the folder.
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!platform::CreateFolderTree(folder)) {
    callback->Failure(query::kConnectionFailure,
                      "The Documents folder \"" + folder + "\" could not be created.");
    return;
  }
  const PdfSaveRequest request{path,
                               Text(doc, "title"),
                               Text(doc, "accept"),
                               Text(doc, "cancel"),
                               Text(doc, "overwriteQuestion"),
                               Text(doc, "overwriteAccept")};
  // The printer is copied into the lambda, so a late answer from the dialog does not depend on the
  // handler still existing.
  printing_.choose_path(browser_id, request,
                        [to_pdf = printing_.to_pdf, browser_id, callback](const std::string& path) {
                          // Cancelling is the user's choice and not an error, so it is answered as
                          // a success.
                          if (path.empty()) return callback->Success(R"({"cancelled":true})");
                          PrintInto(to_pdf, browser_id, path, callback);
                        });
}

void ReportQueryHandler::PrintInto(const ReportPrinting::PdfPrinter& to_pdf, int browser_id,
                                   const std::string& path, engine::QueryCallbackPtr callback) {
  to_pdf(browser_id, path, [callback, path](const std::string& error) {
    // A printer that reports no error but leaves no file, or an empty one, still counts as failed.
    if (!error.empty() || !IsNonEmptyFile(path)) {
      callback->Failure(query::kConnectionFailure,
                        "The report could not be saved as \"" + path +
                            "\": " + (error.empty() ? std::string("no file was written") : error));
      return;
    }
    query::JsonWriter json;
    json.StartObject();
    json.Key("path");
    json.String(path);
    json.EndObject();
    callback->Success(json.Take());
  });
}

void ReportQueryHandler::Print(int browser_id, engine::QueryCallbackPtr callback) {
  // An error decides first; a dialog closed without printing is a success with "printed" false.
  printing_.with_dialog(browser_id, [callback](bool printed, const std::string& error) {
    if (!error.empty())
      callback->Failure(query::kConnectionFailure, "Printing failed: " + error);
    else
      callback->Success(printed ? "{\"printed\":true}" : "{\"printed\":false}");
  });
}

}  // namespace app
