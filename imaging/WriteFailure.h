// The one wording of a failed photo write, for every writer of the pipeline.
// Internal to the image pipeline.
#pragma once

#include <filesystem>

#include "fileio/AtomicFile.h"
#include "imaging/Imaging.h"

// The error for a ReplaceFileAtomically failure, about the file the user
// asked for, never the temporary: "Cannot create file", "Cannot write file"
// (write or flush) or "Cannot replace file" (the rename, or the target no
// longer the file that was read), then the quoted absolute path and the
// failure's reason, carried as FailureDetail.
ImagingError WriteFailure(const AtomicWriteError& failure, const std::filesystem::path& destination);
