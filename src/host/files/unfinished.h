// What an ending signal removes: the temporary files and folders of outputs
// not yet complete (OutputFile, OutputFolder), once
// remove_unfinished_outputs_on_signals (output_file.h) has been called.
// They are kept in fixed slots of static storage, so the handler reads them
// with no allocation or lock; a slot is filled before it is marked used and
// unmarked before its file goes.
#pragma once
#include <string>

namespace zb::unfinished {

enum class Kind { File, Folder };

// Holds `path` for the handler; a folder is removed with the files in it
// (it holds files only). A path too long to hold, or one more than the
// slots, is only missed by the handler.
void hold(const std::string& path, Kind kind);
// The handler no longer removes `path`. Nothing when it was not held.
void release(const std::string& path);

}  // namespace zb::unfinished
