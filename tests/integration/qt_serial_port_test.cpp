// The Qt serial and infrared ports driven over pseudo-terminals.
#include <termios.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/irda_port.h"
#include "platform/pty_pair.h"
#include "platform/qt_serial_port.h"
#include "support/qt_app.h"

namespace kv {
namespace {

using kvtest::EnsureApp;

// Spins the event loop until `done` holds, giving up after a generous bound.
template <class Pred>
bool SpinUntil(Pred done) {
  return QTest::qWaitFor(done, 5000);
}

// All 256 byte values in order, NUL and control bytes included, so the tests prove that data
// passes through unchanged in both directions.
std::string AllByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// Reads the master until `want` bytes came or the bound is reached.
std::string ReadMaster(PtyPair& pty, size_t want) {
  std::string got;
  bool complete = QTest::qWaitFor(
      [&] {
        // Reads at most 10 bytes per turn, so a long transfer takes many reads. The loop ends once
        // at least `want` bytes have arrived, so any extra bytes show up in the caller's
        // comparison.
        got += pty.read(10);
        return got.size() >= want;
      },
      5000);
  // On a timeout the partial data is still returned, so the caller's comparison shows what did
  // arrive.
  EXPECT_TRUE(complete) << got.size() << " of " << want << " bytes";
  return got;
}

// The terminal settings of the slave as the kernel holds them; asked through
// the master, since the port may hold the slave exclusively.
termios TermiosOf(const PtyPair& pty) {
  termios tio{};
  EXPECT_EQ(::tcgetattr(pty.masterFd(), &tio), 0);
  return tio;
}

// Each test gets a fresh pseudo-terminal pair and an empty event list. SetUp stops the test and
// reports errno if the pair failed to open.
class QtPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(pty.ok()) << "errno " << pty.error();
  }

  // The events a port raised, with what the port reported while each arrived.
  struct Seen {
    int code;
    bool open;
    int modem;
  };

  void Watch(Port& port) {
    // The sink holds the port by reference, so the port must outlive every event it raises. Open
    // state and modem status are sampled as each event arrives, which lets a test check what the
    // port reported while it signalled.
    port.setEventSink([this, &port](int code) {
      seen.push_back({code, port.isOpen(), port.modemStatus()});
    });
  }

  bool Saw(int code) const {
    for (const Seen& s : seen)
      if (s.code == code) return true;
    return false;
  }

  int Count(int code) const {
    int n = 0;
    // Adds the bool result of each comparison, which counts the matching events.
    for (const Seen& s : seen) n += s.code == code;
    return n;
  }

  PtyPair pty;
  std::vector<Seen> seen;
};

// --- settings strings -----------------------------------------------------

struct SettingsCase {
  const char* text;
  bool valid;
  int baud;
  SerialSettings::Parity parity;
  int dataBits;
  SerialSettings::StopBits stopBits;
};

using P = SerialSettings::Parity;
using S = SerialSettings::StopBits;

// Valid rows give the expected fields. Invalid rows carry placeholders that are never compared.
// The valid rows cover parity letters in either case, spaces around fields and 1.5 stop bits. The
// invalid rows cover wrong field counts, a zero, negative, suffixed or overflowing baud, unknown
// or empty parity, 4 or 9 data bits, stop bits of 0, 3 or 1.0, and semicolons as separators.
const SettingsCase kSettingsCases[] = {
    {"921600,n,8,1", true, 921600, P::None, 8, S::One},
    {"9600,N,8,1", true, 9600, P::None, 8, S::One},
    {"115200,e,7,2", true, 115200, P::Even, 7, S::Two},
    {"300,O,5,1.5", true, 300, P::Odd, 5, S::OneAndHalf},
    {"19200,m,6,1", true, 19200, P::Mark, 6, S::One},
    {"19200,S,8,2", true, 19200, P::Space, 8, S::Two},
    {" 4800 , n , 8 , 1 ", true, 4800, P::None, 8, S::One},
    {"", false, 0, P::None, 0, S::One},
    {"9600", false, 0, P::None, 0, S::One},
    {"9600,n,8", false, 0, P::None, 0, S::One},
    {"9600,n,8,1,", false, 0, P::None, 0, S::One},
    {"9600,n,8,1,1", false, 0, P::None, 0, S::One},
    {"0,n,8,1", false, 0, P::None, 0, S::One},
    {"-9600,n,8,1", false, 0, P::None, 0, S::One},
    {"96k,n,8,1", false, 0, P::None, 0, S::One},
    {"99999999999,n,8,1", false, 0, P::None, 0, S::One},
    {"9600,x,8,1", false, 0, P::None, 0, S::One},
    {"9600,,8,1", false, 0, P::None, 0, S::One},
    {"9600,no,8,1", false, 0, P::None, 0, S::One},
    {"9600,n,4,1", false, 0, P::None, 0, S::One},
    {"9600,n,9,1", false, 0, P::None, 0, S::One},
    {"9600,n,8,0", false, 0, P::None, 0, S::One},
    {"9600,n,8,3", false, 0, P::None, 0, S::One},
    {"9600,n,8,1.0", false, 0, P::None, 0, S::One},
    {"9600;n;8;1", false, 0, P::None, 0, S::One},
};

TEST(SerialSettingsTest, ParsesGoodStringsAndRejectsBadOnes) {
  for (const SettingsCase& c : kSettingsCases) {
    SCOPED_TRACE(c.text);
    std::optional<SerialSettings> s = ParseSerialSettings(c.text);
    ASSERT_EQ(s.has_value(), c.valid);
    // For an invalid case only the has_value result is checked.
    if (!c.valid) continue;
    EXPECT_EQ(s->baud, c.baud);
    EXPECT_EQ(s->parity, c.parity);
    EXPECT_EQ(s->dataBits, c.dataBits);
    EXPECT_EQ(s->stopBits, c.stopBits);
  }
}

TEST(SerialSettingsTest, InvalidStringKeepsTheLastValidOne) {
  EnsureApp();
  QtSerialPort port;
  // A new port starts at 9600,n,8,1.
  EXPECT_EQ(port.settings(), "9600,n,8,1");
  port.setSettings("115200,E,7,2");
  EXPECT_EQ(port.settings(), "115200,E,7,2");
  // Nine data bits, an empty string and a non-numeric string are each rejected. The port keeps the
  // last accepted text exactly as given, uppercase E included.
  for (const char* bad : {"115200,e,9,2", "", "fast"}) {
    port.setSettings(bad);
    EXPECT_EQ(port.settings(), "115200,E,7,2") << bad;
  }
}

// The settings must reach the device, whether given before opening or while
// open. A pseudo-terminal keeps the line speed and the stop bits but always
// reports 8 data bits without parity, so only those two can be seen here.
struct TermiosCase {
  const char* settings;
  speed_t speed;
  bool twoStop;
};

// Each row mixes parity and data bits, but only the speed and the stop bits are compared.
const TermiosCase kTermiosCases[] = {
    {"115200,e,7,2", B115200, true},
    {"9600,o,8,1", B9600, false},
    {"921600,n,8,1", B921600, false},
    {"2400,n,5,2", B2400, true},
    {"4800,M,6,1", B4800, false},
};

void ExpectTermios(const PtyPair& pty, const TermiosCase& c) {
  // Reads through the master and compares only the output speed and the CSTOPB flag.
  termios t = TermiosOf(pty);
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
}

TEST_F(QtPortTest, SettingsReachTheDeviceAtOpenAndWhileOpen) {
  for (const TermiosCase& c : kTermiosCases) {
    SCOPED_TRACE(c.settings);
    {
      // First the settings are given before opening and must be applied as the port opens.
      QtSerialPort port;
      port.setPortName(QString::fromStdString(pty.slavePath()));
      port.setSettings(c.settings);
      port.setOpen(true);
      ASSERT_TRUE(port.isOpen());
      ExpectTermios(pty, c);
    }
    {
      // Then the port opens at 1200 and the new settings must reach the device that is already
      // open. Each port is destroyed at the end of its scope, before the next one opens the same
      // slave.
      QtSerialPort port;
      port.setPortName(QString::fromStdString(pty.slavePath()));
      port.setSettings("1200,n,8,1");
      port.setOpen(true);
      ASSERT_TRUE(port.isOpen());
      port.setSettings(c.settings);
      ExpectTermios(pty, c);
    }
  }
}

TEST_F(QtPortTest, HandshakingSelectsTheFlowControl) {
  struct Case {
    int mode;
    bool rtscts;
    bool xonxoff;
  };
  // Mode 0 turns flow control off, mode 1 sets XON/XOFF for both input and output, and modes 2 and
  // 3 both give RTS/CTS only.
  const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, false}};
  QtSerialPort port;
  port.setPortName(QString::fromStdString(pty.slavePath()));
  port.setOpen(true);
  ASSERT_TRUE(port.isOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    port.setHandshaking(c.mode);
    EXPECT_EQ(port.handshaking(), c.mode);
    termios t = TermiosOf(pty);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonxoff);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xonxoff);
  }
  // A mode above the range is stored as 3.
  port.setHandshaking(7);
  EXPECT_EQ(port.handshaking(), 3);
}

// --- port names -------------------------------------------------------------

TEST(CommNumberTest, NamesAndNumbersMapBothWays) {
  struct Case {
    const char* name;
    int number;
  };
  // COM names parse in either case. Trailing letters, a sign, no digits or a zero give 0. ttyUSB
  // names count from 1, so ttyUSB0 is 1 and ttyUSB9 is 10. ttyS names, pts paths and the empty
  // name give 0.
  const Case cases[] = {
      {"COM4", 4}, {"com12", 12}, {"COM", 0},     {"COM0", 0},     {"COM4a", 0},
      {"COM-1", 0}, {"ttyUSB0", 1}, {"ttyUSB9", 10}, {"ttyUSB", 0}, {"ttyUSBx", 0},
      {"ttyS0", 0}, {"/dev/pts/5", 0}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CommNumberFromPortName(c.name), c.number) << c.name;
  // The other way round, each positive number yields a name that parses back to that number, while
  // 0 and negatives yield an empty name.
  for (int n : {1, 2, 4, 17}) {
    QString name = PortNameForCommNumber(n);
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(CommNumberFromPortName(name), n) << name.toStdString();
  }
  EXPECT_TRUE(PortNameForCommNumber(0).isEmpty());
  EXPECT_TRUE(PortNameForCommNumber(-3).isEmpty());
}

TEST(CommNumberTest, AnExplicitNameWinsOverTheNumber) {
  EnsureApp();
  QtSerialPort port;
  // With no explicit name, the comm number decides the port name.
  port.setCommPort(3);
  EXPECT_EQ(port.commPort(), 3);
  EXPECT_EQ(port.portName(), PortNameForCommNumber(3));
  port.setPortName("/dev/pts/5");
  // An explicit name takes priority. Changing the number updates commPort but not the name until
  // the name is cleared again.
  port.setCommPort(2);
  EXPECT_EQ(port.portName(), "/dev/pts/5");
  EXPECT_EQ(port.commPort(), 2);
  port.setPortName("");
  EXPECT_EQ(port.portName(), PortNameForCommNumber(2));
}

TEST(ModemChangeTest, RaisesTheCodeOfTheLineThatChanged) {
  struct Case {
    int before, after, code;
  };
  // When CTS and DSR both change, the CTS code is raised. Bits other than CTS and DSR raise
  // nothing.
  const Case cases[] = {
      {0, 0, 0},
      {0, kModemCts, comm::kCtsChange},
      {kModemCts, 0, comm::kCtsChange},
      {0, kModemDsr, comm::kDsrChange},
      {kModemCts | kModemDsr, kModemCts, comm::kDsrChange},
      {kModemCts | kModemDsr, 0, comm::kCtsChange},
      {kModemCts, kModemDsr, comm::kCtsChange},
      {kModemCts | kModemDsr, kModemCts | kModemDsr, 0},
      {kModemCts, kModemCts | 0x80, 0},  // other lines are not watched
  };
  for (const Case& c : cases)
    EXPECT_EQ(ModemChangeEvent(c.before, c.after), c.code) << c.before << " -> " << c.after;
}

// --- the serial port on a pseudo-terminal ---------------------------------------

TEST_F(QtPortTest, BytesArriveAsTheyAreAndRaiseTheReceiveEvent) {
  QtSerialPort port;
  Watch(port);
  port.setPortName(QString::fromStdString(pty.slavePath()));
  port.setSettings("921600,n,8,1");
  port.setOpen(true);
  ASSERT_TRUE(port.isOpen());

  // All byte values followed by a framed reply, so framing bytes inside the stream get no special
  // handling from the port.
  const std::string bytes = AllByteValues() + "\x02" "0001RC,R,\x03" "FB\x04";
  ASSERT_TRUE(pty.write(bytes));
  std::string got;
  // Reads only after a receive event has been seen, so the data must come through the event path.
  // Every recorded event must be a receive event.
  ASSERT_TRUE(SpinUntil([&] {
    if (Saw(comm::kReceive)) got += port.readAll();
    return got.size() >= bytes.size();
  }));
  EXPECT_EQ(got, bytes);
  // readAll emptied the buffer, so nothing is left waiting.
  EXPECT_EQ(port.bytesWaiting(), 0);
  for (const Seen& s : seen) EXPECT_EQ(s.code, comm::kReceive);
}

TEST_F(QtPortTest, WrittenBytesReachTheOtherEnd) {
  QtSerialPort port;
  port.setPortName(QString::fromStdString(pty.slavePath()));
  port.setOpen(true);
  ASSERT_TRUE(port.isOpen());
  const std::string bytes = AllByteValues();
  port.write(bytes);
  EXPECT_EQ(ReadMaster(pty, bytes.size()), bytes);
}

TEST_F(QtPortTest, APseudoTerminalOpensWithoutModemLines) {
  QtSerialPort port;
  Watch(port);
  port.setPortName(QString::fromStdString(pty.slavePath()));
  // As for the USB converter: lines on and RTS/CTS handshaking.
  port.setDtr(true);
  port.setRts(true);
  port.setHandshaking(2);
  port.setSettings("921600,n,8,1");
  // DTR, RTS and handshaking were set before opening. The pty has no lines to apply them to, yet
  // the port opens and reports the requested values.
  port.setOpen(true);
  ASSERT_TRUE(port.isOpen());
  EXPECT_FALSE(port.hasModemLines());
  // -1 is the status of a port whose device has no modem lines.
  EXPECT_EQ(port.modemStatus(), -1);
  EXPECT_TRUE(port.dtr());
  EXPECT_TRUE(port.rts());
  // Changing the lines and the handshaking while open must leave the port open.
  port.setDtr(false);
  port.setHandshaking(0);
  port.setRts(false);
  EXPECT_TRUE(port.isOpen());
  // Failing line calls are not port errors, and nothing polls absent lines.
  QTest::qWait(300);
  // Within 300 ms no event at all arrives, neither an error nor a line change.
  EXPECT_TRUE(seen.empty());
}

TEST_F(QtPortTest, AMissingDeviceLeavesThePortClosed) {
  QtSerialPort port;
  Watch(port);
  // Both an absolute path and a bare name are tried.
  for (const char* name : {"/dev/kv7300-no-such-device", "ttyUSB-none"}) {
    port.setPortName(name);
    port.setOpen(true);
    EXPECT_FALSE(port.isOpen()) << name;
    EXPECT_EQ(port.modemStatus(), -1);
    // A closed port ignores writes and reads nothing, and the failed open raises no event.
    port.write("ignored");
    EXPECT_EQ(port.readAll(), "");
    EXPECT_EQ(port.bytesWaiting(), 0);
  }
  QTest::qWait(50);
  EXPECT_TRUE(seen.empty());
}

TEST_F(QtPortTest, CloseAndReopen) {
  QtSerialPort port;
  Watch(port);
  port.setPortName(QString::fromStdString(pty.slavePath()));
  port.setOpen(true);
  // Closing must release the device so that a second open of the same slave succeeds and receives
  // data.
  port.setOpen(false);
  EXPECT_FALSE(port.isOpen());
  port.setOpen(true);
  ASSERT_TRUE(port.isOpen());
  ASSERT_TRUE(pty.write("again"));
  std::string got;
  ASSERT_TRUE(SpinUntil([&] {
    got += port.readAll();
    return got.size() >= 5;
  }));
  EXPECT_EQ(got, "again");
}

TEST_F(QtPortTest, AVanishedDeviceClosesThePortAndDropsTheLines) {
  QtSerialPort port;
  Watch(port);
  port.setPortName(QString::fromStdString(pty.slavePath()));
  port.setOpen(true);
  ASSERT_TRUE(port.isOpen());

  pty.close();  // the slave now reads as a hung-up device
  // The hang-up shows as a CTS change. The extra 50 ms confirm that exactly one follows.
  ASSERT_TRUE(SpinUntil([&] { return Saw(comm::kCtsChange); }));
  QTest::qWait(50);
  EXPECT_EQ(Count(comm::kCtsChange), 1);
  for (const Seen& s : seen) {
    if (s.code != comm::kCtsChange) continue;
    EXPECT_TRUE(s.open);  // so an engine that drops events of closed ports sees it
    // While that event is raised the status already reads 0, the lines dropped.
    EXPECT_EQ(s.modem, 0);
  }
  // After the event the port is closed but still reports status 0, not the -1 of a port that
  // failed to open.
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.modemStatus(), 0);
  // A vanished device cannot be opened again. (The freed pty number may be
  // taken by another process at once, so a path that never exists stands in.)
  port.setPortName("/dev/pts/kv-vanished");
  port.setOpen(true);
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.modemStatus(), -1);
}

// --- the infrared port, a pseudo-terminal standing in for the IrCOMM device ---

TEST_F(QtPortTest, IrdaLinkAppearsWhenTheDeviceIsThere) {
  // The IrDA port defaults to /dev/ircomm0 and is pointed at the slave here.
  IrdaPort irda;
  Watch(irda);
  EXPECT_EQ(irda.devicePath(), "/dev/ircomm0");
  irda.setDevicePath(QString::fromStdString(pty.slavePath()));
  EXPECT_FALSE(irda.linkActive());
  // A poll opens an existing device and raises the link event. A second poll on the open link
  // raises nothing more.
  irda.linkPoll();
  EXPECT_TRUE(irda.linkActive());
  EXPECT_TRUE(irda.isOpen());
  irda.linkPoll();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, comm::kIrdaLink);
  // Like the serial port on a pty, it reports no modem lines.
  EXPECT_EQ(irda.modemStatus(), -1);

  const std::string reply = "\x02" "0001RC,R,OK\x03" "00\x04";
  // Received data and written data pass unchanged, as on the serial port.
  ASSERT_TRUE(pty.write(reply));
  std::string got;
  ASSERT_TRUE(SpinUntil([&] {
    if (Saw(comm::kReceive)) got += irda.readAll();
    return got.size() >= reply.size();
  }));
  EXPECT_EQ(got, reply);
  const std::string out = AllByteValues();
  irda.write(out);
  EXPECT_EQ(ReadMaster(pty, out.size()), out);
}

TEST_F(QtPortTest, IrdaLinkLostWhenTheDeviceDisappears) {
  IrdaPort irda;
  Watch(irda);
  irda.setDevicePath(QString::fromStdString(pty.slavePath()));
  irda.linkPoll();
  ASSERT_TRUE(irda.linkActive());
  // Once the slave is gone, polling raises an error with ENOENT and drops the link.
  pty.close();
  ASSERT_TRUE(SpinUntil([&] {
    irda.linkPoll();
    return Saw(comm::kIrdaError);
  }));
  EXPECT_EQ(irda.lastError(), ENOENT);
  EXPECT_FALSE(irda.linkActive());
  EXPECT_FALSE(irda.isOpen());
  // Afterwards the device is just absent: no link and no further errors.
  irda.linkPoll();
  irda.linkPoll();
  QTest::qWait(50);
  // Over the whole test: one error from the disappearance and one link event from the first poll.
  EXPECT_EQ(Count(comm::kIrdaError), 1);
  EXPECT_EQ(Count(comm::kIrdaLink), 1);
}

TEST_F(QtPortTest, IrdaReopensAfterTheHostClosedIt) {
  IrdaPort irda;
  Watch(irda);
  irda.setDevicePath(QString::fromStdString(pty.slavePath()));
  irda.linkPoll();
  // A close by the host drops the link, and the next poll reopens it with a second link event.
  irda.setOpen(false);
  EXPECT_FALSE(irda.linkActive());
  irda.linkPoll();
  EXPECT_TRUE(irda.linkActive());
  EXPECT_EQ(Count(comm::kIrdaLink), 2);

  irda.setOpen(false);
  // An open request also makes the link active at once. The test waits for the third link event
  // rather than expecting it immediately.
  irda.setOpen(true);
  EXPECT_TRUE(irda.linkActive());
  ASSERT_TRUE(SpinUntil([&] { return Count(comm::kIrdaLink) == 3; }));
  // A poll while the link is open adds no event.
  irda.linkPoll();
  QTest::qWait(50);
  EXPECT_EQ(Count(comm::kIrdaLink), 3);

  // Asked again while open (the poll reopened it first): the link is reported again.
  irda.setOpen(true);
  // Each open request made while open reports the link once more, and none of this counts as an
  // error.
  ASSERT_TRUE(SpinUntil([&] { return Count(comm::kIrdaLink) == 4; }));
  EXPECT_FALSE(Saw(comm::kIrdaError));
}

TEST_F(QtPortTest, IrdaWithoutADeviceHasNoLinkAndNoError) {
  IrdaPort irda;
  Watch(irda);
  // A device that does not exist is just absent: polls and an open request stay silent.
  irda.setDevicePath("/dev/kv7300-no-ircomm");
  irda.linkPoll();
  irda.linkPoll();
  irda.setOpen(true);
  QTest::qWait(50);
  EXPECT_FALSE(irda.linkActive());
  EXPECT_FALSE(irda.isOpen());
  EXPECT_TRUE(seen.empty());
}

TEST_F(QtPortTest, IrdaReportsADeviceThatCannotBeOpenedOnce) {
  // A regular file is a device path that exists but is no terminal, so opening it fails with
  // ENOTTY.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString path = dir.filePath("not-a-tty");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  IrdaPort irda;
  Watch(irda);
  irda.setDevicePath(path);
  irda.linkPoll();
  // Three polls, yet the failure is reported once.
  irda.linkPoll();
  irda.linkPoll();
  EXPECT_EQ(Count(comm::kIrdaError), 1);
  EXPECT_EQ(irda.lastError(), ENOTTY);
  EXPECT_FALSE(irda.linkActive());
}

TEST(IrdaPortTest, KeepsItsPlainValues) {
  EnsureApp();
  IrdaPort irda;
  // The block size is stored as given, 0 included.
  irda.setExpectedBlockSize(1024);
  EXPECT_EQ(irda.expectedBlockSize(), 1024);
  irda.setExpectedBlockSize(0);
  EXPECT_EQ(irda.expectedBlockSize(), 0);
  irda.setSettings("115200,n,8,1");
  // An unknown parity letter is rejected and the previous settings are kept, as on the serial
  // port.
  irda.setSettings("115200,q,8,1");
  EXPECT_EQ(irda.settings(), "115200,n,8,1");
  irda.setDtr(true);
  irda.setRts(true);
  // Line and handshaking values are kept as requested even with no device open.
  irda.setHandshaking(2);
  EXPECT_TRUE(irda.dtr());
  EXPECT_TRUE(irda.rts());
  EXPECT_EQ(irda.handshaking(), 2);
}

}  // namespace
}  // namespace kv
