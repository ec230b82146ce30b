// The exit statuses of the posterink command, shared by its two forms.
#ifndef POSTERINK_CLI_EXIT_STATUS_H
#define POSTERINK_CLI_EXIT_STATUS_H

namespace posterink::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace posterink::cli

#endif
