#include "core/desktop/linux/UDisks2DiskAccess.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include <fcntl.h>
#include <optional>

namespace carddesktop {
namespace {

const QString kService = "org.freedesktop.UDisks2";
const QString kManagerPath = "/org/freedesktop/UDisks2/Manager";
const QString kManagerInterface = "org.freedesktop.UDisks2.Manager";
const QString kBlockInterface = "org.freedesktop.UDisks2.Block";
const QString kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";

// Errors that say the service could not be asked at all, as opposed to an
// answer of its own (busy, not authorised, cancelled).
bool isUnreachable(const QDBusMessage& reply) {
    static const QStringList unreachable{
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.NoReply",        "org.freedesktop.DBus.Error.Disconnected",
        "org.freedesktop.DBus.Error.NoServer",       "org.freedesktop.DBus.Error.UnknownMethod",
        "org.freedesktop.DBus.Error.UnknownObject",  "org.freedesktop.DBus.Error.UnknownInterface",
        "org.freedesktop.DBus.Error.Timeout",        "org.freedesktop.DBus.Error.TimedOut",
    };
    return reply.type() != QDBusMessage::ReplyMessage && unreachable.contains(reply.errorName());
}

// Errors that say there is no service to ask: nothing owns its name and the
// bus could not start it, or the bus itself is gone.
bool isNotRunning(const QDBusMessage& reply) {
    static const QStringList notRunning{
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.NoServer", "org.freedesktop.DBus.Error.Disconnected",
    };
    return notRunning.contains(reply.errorName()) || reply.errorName().startsWith("org.freedesktop.DBus.Error.Spawn.");
}

using DeviceOpen = card::DesktopDiskAccess::DeviceOpen;

// Why an open the service was asked for did not come about.
DeviceOpen notOpened(const QDBusMessage& reply) {
    if (isNotRunning(reply)) return {DeviceOpen::Outcome::ServiceMissing, -1, {}};
    if (reply.errorName() == "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed") {
        return {DeviceOpen::Outcome::PromptCancelled, -1, {}};
    }
    return {DeviceOpen::Outcome::Refused, -1, reply.errorMessage().toStdString()};
}

int milliseconds(std::chrono::milliseconds timeout) { return static_cast<int>(timeout.count()); }

class UDisks2Call {
public:
    UDisks2Call(std::chrono::milliseconds promptTimeout, std::chrono::milliseconds answerTimeout)
        : bus_(QDBusConnection::systemBus()), promptTimeout_(milliseconds(promptTimeout)),
          answerTimeout_(milliseconds(answerTimeout)) {}

    bool connected() const { return bus_.isConnected(); }

    // The block device object of a /dev path; nothing when the service does
    // not answer or does not know the device, and then `reply` holds its answer.
    std::optional<QString> blockObject(const std::string& devicePath, QDBusMessage& reply) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, "ResolveDevice");
        call << QVariantMap{{"path", QString::fromStdString(devicePath)}} << QVariantMap{};
        reply = bus_.call(call, QDBus::Block, answerTimeout_);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        const auto objects = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
        if (objects.isEmpty()) return std::nullopt;
        return objects.first().path();
    }
    std::optional<QString> blockObject(const std::string& devicePath) {
        QDBusMessage reply;
        return blockObject(devicePath, reply);
    }

    QDBusMessage callInteractively(const QString& object, const QString& interface, const QString& method,
                                   const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, object, interface, method);
        call.setArguments(arguments);
        // The service may ask the session's agent for a password meanwhile.
        call.setInteractiveAuthorizationAllowed(true);
        return bus_.call(call, QDBus::Block, promptTimeout_);
    }

private:
    QDBusConnection bus_;
    int promptTimeout_;
    int answerTimeout_;
};

} // namespace

DeviceOpen UDisks2DiskAccess::openDevice(const std::string& devicePath, card::AccessMode mode) {
    UDisks2Call udisks(promptTimeout_, answerTimeout_);
    if (!udisks.connected()) return {DeviceOpen::Outcome::ServiceMissing, -1, {}};
    QDBusMessage resolved;
    const std::optional<QString> block = udisks.blockObject(devicePath, resolved);
    if (!block) return notOpened(resolved);
    QVariantMap options;
    // As the program's own open: exclusive for writing, which the kernel
    // refuses while a file system on the card is mounted.
    if (mode == card::AccessMode::Write) options.insert("flags", int{O_EXCL});
    // Writing reads the written blocks back: one open, and one prompt, for both.
    const QString access = mode == card::AccessMode::Read ? "r" : "rw";
    const QDBusMessage reply = udisks.callInteractively(*block, kBlockInterface, "OpenDevice", {access, options});
    if (reply.type() != QDBusMessage::ReplyMessage) return notOpened(reply);
    if (reply.arguments().isEmpty()) return {DeviceOpen::Outcome::Refused, -1, {}};
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!descriptor.isValid()) return {DeviceOpen::Outcome::Refused, -1, {}};
    // The reply's copy closes with the reply; the card stays open on ours.
    const int ours = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (ours < 0) return {DeviceOpen::Outcome::Refused, -1, {}};
    return {DeviceOpen::Outcome::Opened, ours, {}};
}

card::DesktopDiskAccess::Unmount UDisks2DiskAccess::unmountFileSystem(const std::string& devicePath) {
    UDisks2Call udisks(promptTimeout_, answerTimeout_);
    if (!udisks.connected()) return Unmount::Unavailable;
    const std::optional<QString> block = udisks.blockObject(devicePath);
    if (!block) return Unmount::Unavailable;
    const QDBusMessage reply = udisks.callInteractively(*block, kFilesystemInterface, "Unmount", {QVariantMap{}});
    if (reply.type() == QDBusMessage::ReplyMessage) return Unmount::Done;
    // The service sees no mount where the program sees one (another mount
    // namespace): the program's own unmount may still do.
    if (isUnreachable(reply) || reply.errorName() == "org.freedesktop.UDisks2.Error.NotMounted")
        return Unmount::Unavailable;
    return Unmount::Failed;
}

} // namespace carddesktop
