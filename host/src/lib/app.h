#pragma once

namespace quillora {

// Assembles the host and runs it; returns the process exit code.
int run(int argc, char** argv);

}  // namespace quillora
