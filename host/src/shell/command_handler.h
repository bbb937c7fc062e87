#pragma once
#include "shell/qt_shell.h"

namespace quillora {

// The host's command handler: exactly the four native commands.
void handleCommand(shell::QtShell& shell, shell::Bridge& bridge, int id, const QString& command,
                   const QJsonObject& args);

}  // namespace quillora
