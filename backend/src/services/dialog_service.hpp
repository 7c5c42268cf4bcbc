#pragma once

#include "shell/service.hpp"

namespace penrill::services {

// Native file dialogs for the page: "dialog.open" (a file, or a folder with
// {directory: true}) and "dialog.save" (asks before replacing a file). Each
// answers with the chosen path, or null when cancelled or when the dialog fails.
class DialogService final : public shell::Service {
 public:
  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;
};

}  // namespace penrill::services
