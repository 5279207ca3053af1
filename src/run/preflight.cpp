/*
 * Answers two separate questions and leaves it to the caller to end the run. For room, SpaceUses
 * adds the needs up, FindShortages keeps what does not fit and LogShortages reports it. For
 * attached users, AllowConnectedUsers asks the host first and turns to the service setting only
 * when the host gives no answer.
 */
#include "run/preflight.h"

#include <chrono>
#include <map>
#include <thread>

#include "platform/format_text.h"
#include "platform/free_space.h"
#include "platform/stop_request.h"
#include "run/texts.h"
#include "settings/shared_settings.h"
#include "uilib/formats.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {
namespace {

std::string Bytes(std::int64_t bytes) {
  return FormatByteSize(static_cast<double>(bytes));
}

}  // namespace
std::vector<SpaceUse> SpaceUses(const std::vector<SpaceNeed>& needs, std::int64_t margin) {
  std::vector<SpaceUse> uses;
  // From a device to its position in `uses`, which keeps the order of the needs.
  std::map<dev_t, std::size_t> index;
  for (const SpaceNeed& need : needs) {
    if (need.folder.empty()) continue;
    const FileSystemSpace space = SpaceOf(need.folder);
    // A known device keeps its position, a new one gets the position that push_back fills next.
    // Needs of 100 and 50 on one device with a margin of 10 give one entry of 160: the margin
    // counts once, not per folder.
    auto [at, added] = index.try_emplace(space.device, uses.size());
    if (added) uses.push_back({need.folder, margin, space.available});
    uses[at->second].needed += need.bytes;
  }
  return uses;
}

std::vector<SpaceShortage> FindShortages(const std::vector<SpaceNeed>& needs, std::int64_t margin) {
  std::vector<SpaceShortage> shortages;
  for (const SpaceUse& use : SpaceUses(needs, margin))
    if (use.needed > use.available) shortages.push_back(use);
  return shortages;
}

void LogShortages(LogDocument& log, const std::vector<SpaceShortage>& shortages) {
  log.AddErr("");
  log.AddErr(texts::kNotEnoughSpace, true);
  for (const SpaceShortage& s : shortages)
    log.AddErr(Fmt(texts::kSpaceShort, s.folder, Bytes(s.needed - s.available), Bytes(s.needed),
                   Bytes(s.available)));
  log.AddErr(texts::kSpaceAdvice);
}

void LogConnectedUsers(LogDocument& log, const std::vector<OtherAttachment>& others) {
  log.AddErr("");
  log.AddErr(Fmt(texts::kUsersConnected, others.size()), true);
  for (const OtherAttachment& a : others) log.AddErr(" - " + DescribeAttachment(a));
}

bool AllowConnectedUsers(const std::function<std::vector<OtherAttachment>()>& count,
                         const ServiceConfig& service, RunHost& host) {
  LogDocument& log = host.Log();
  std::vector<OtherAttachment> others = count();
  if (others.empty()) return true;
  std::string who;
  for (const OtherAttachment& a : others) who += DescribeAttachment(a) + "\r\n";
  // An answer of yes or no settles the matter, whatever the service setting says.
  if (const std::optional<bool> goOn =
          host.AskToGoOn(Fmt(texts::kAskUsersConnected, others.size()), who)) {
    if (*goOn) {
      log.AddErr(Fmt(texts::kUsersAccepted, others.size()));
      return true;
    }
    LogConnectedUsers(log, others);
    log.AddErr(texts::kUsersStopped);
    return false;
  }
  using Policy = ServiceConfig::UsersConnected;
  if (service.whenUsersConnected == Policy::Ignore) {
    log.AddErr(Fmt(texts::kUsersIgnored, others.size()));
    return true;
  }
  if (service.whenUsersConnected == Policy::Wait) {
    const auto minutes =
        std::chrono::duration_cast<std::chrono::minutes>(service.usersConnectedWait).count();
    log.AddInf(Fmt(texts::kWaitingForUsers, others.size(), minutes));
    // A steady clock, so that setting the system time neither cuts the wait short nor stretches
    // it.
    const auto deadline = std::chrono::steady_clock::now() + service.usersConnectedWait;
    // With a wait of 60 seconds and a poll of 25, the count is taken at about 25, 50 and 60
    // seconds: `next` is capped at the deadline, which leaves one last count there. A wait of zero
    // skips the loop and refuses.
    while (!others.empty() && std::chrono::steady_clock::now() < deadline) {
      // A second at a time: a stop signal ends the wait at once.
      const auto next =
          std::min(deadline, std::chrono::steady_clock::now() +
                                 std::chrono::steady_clock::duration(service.usersConnectedPoll));
      while (std::chrono::steady_clock::now() < next) {
        CheckStop();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::seconds(1), next - std::chrono::steady_clock::now()));
        host.ProcessEvents();
      }
      // Replaces the list, so the block below names those still attached at the end, not those
      // found at first.
      others = count();
    }
    if (others.empty()) {
      log.AddInf(texts::kUsersGone);
      return true;
    }
  }
  LogConnectedUsers(log, others);
  log.AddErr(texts::kUsersAdvice);
  return false;
}

}  // namespace plq
