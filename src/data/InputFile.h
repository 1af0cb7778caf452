// Opening the run's input files, with the messages of the readers.
#pragma once

#include <fstream>
#include <string>

namespace quiva {

enum class InputOpening { opened, failed, directory };

/// Opens `name` for reading into `stream`; a directory is not opened.
InputOpening openInput(std::ifstream& stream, const std::string& name,
                       std::ios::openmode mode = std::ios::in);

/// Ends the run with "Cannot read <kind>: <name>!", or "Cannot read <kind>:
/// <name> (a directory)!" for a directory.
[[noreturn]] void reportUnreadableInput(const char* kind, const std::string& name, InputOpening opening);

/// openInput, ending the run with reportUnreadableInput when it fails.
void openInputChecked(std::ifstream& stream, const std::string& name, const char* kind,
                      std::ios::openmode mode = std::ios::in);

/// The whole text of `name` in one read, so that a pipe can be an input;
/// ends the run as openInputChecked does.
std::string readWholeInput(const std::string& name, const char* kind);

/// The `.bed` name of the fileset that `name` names, as PLINK's --bfile
/// takes a prefix: `name` + ".bed" when `name` itself is no file (nothing,
/// or a directory) and `name` + ".bed" exists; otherwise `name`.
std::string resolveFilesetName(const std::string& name);

/// Whether `name` is a directory.
bool isDirectory(const std::string& name);

/// Whether `name` exists and is something other than a regular file (a
/// directory, a pipe, a device).
bool existsAsNonRegularFile(const std::string& name);

}  // namespace quiva
