#pragma once

class frmSplash;

// Program start: the splash opens the database; when it cannot, the operator
// is told why and the program ends with a non-zero code before anything shows.
namespace Startup {

// Returns the shown splash, or nullptr after the failure message.
frmSplash *begin();

} // namespace Startup
