/*
 * Checks how a FUSE mount is traced back to the image file that its daemon serves, and that
 * nothing is reported where the evidence is missing or contradictory. Each row of one table
 * describes some daemons by their arguments, folders and open descriptors, and gives the image
 * expected for each of two mounts. For each row the test builds a fresh fake root, lets addDaemon
 * turn the daemons into /proc entries, and writes a mount table whose device numbers match the
 * connection numbers in the descriptors' fdinfo. The table is then read with readMountInfo, its
 * mounts are handed to readFuseImages, and the whole list that comes back is compared. An "@" in a
 * row stands for the fake root, whose path is not known until the test runs.
 */
#include "fuse_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fake_root.h"
#include "mount_info.h"

namespace whichimage::hdiutil {

// GoogleTest calls this when a comparison of images fails, giving text such as "{/r/x.img,
// writable, 0:41}". It is found by argument-dependent lookup, which does not look into an unnamed
// namespace, so it has to stay outside the one that opens below.
void PrintTo(const FuseImage& image, std::ostream* out) {
  *out << "{" << image.imagePath << (image.writable ? ", writable, " : ", read-only, ")
       << image.device.major << ":" << image.device.minor << "}";
}

namespace {

// The link text of the reader's own mount namespace: the test puts it at proc/self/ns/mnt, and a
// Daemon has it unless its row says otherwise. Paths of a process with another text may mean other
// files, so such a daemon must give no image.
const std::string kOurNamespace = "mnt:[4026531841]";
// In fdinfo the flags are octal and the last digit is the access mode of open(2): 0 here for
// reading only, 2 in kReadWrite for both, 1 in kWriteOnly.
const std::string kReadOnly = "pos:\t0\nflags:\t0100000\nmnt_id:\t31\nino:\t1234\n";
// Held this way, the image is expected to be reported as writable.
const std::string kReadWrite = "pos:\t0\nflags:\t02100002\nmnt_id:\t31\nino:\t1234\n";
// As a log is open: for writing only, or for appending.
const std::string kWriteOnly = "pos:\t0\nflags:\t0100001\nmnt_id:\t31\nino:\t1234\n";
// The access mode is 2, as in kReadWrite, so the mode alone would make this look like an image
// served for writing. What tells it apart is the append flag, 02000.
const std::string kAppending = "pos:\t0\nflags:\t0102002\nmnt_id:\t31\nino:\t1234\n";

/// The fdinfo of /dev/fuse: with the connection where the kernel shows it
/// (connection < 0: a kernel that does not).
std::string fuseFdinfo(int connection) {
  // This much is written for each connection value, so a kernel that does not name the connection
  // differs from one that does by a missing line, not by an empty value.
  std::string text = "pos:\t0\nflags:\t02100002\nmnt_id:\t24\nino:\t89\n";
  // The number is the minor of the mount's device: 41 adds "fuse_connection:\t41", which ties the
  // daemon to the mount listed as 0:41. With -1 nothing is added, and the daemon has to be matched
  // by its arguments.
  if (connection >= 0) text += "fuse_connection:\t" + std::to_string(connection) + "\n";
  return text;
}

// One open descriptor of a Daemon. Rows fill it by position, so the order of the fields matters.
struct Descriptor {
  unsigned fd;
  /// A path under the root (made a file there unless it ends in
  /// " (deleted)"), "/dev/fuse", or a link text such as "socket:[1]".
  std::string target;
  // Written as it stands, with no "@" replaced. Its flags line decides whether the file counts as
  // held for reading, for writing or as a log.
  std::string fdinfo;
};

// A process as a row describes it, filled by position: a new field belongs at the end with a
// default, or the existing rows shift. For the same reason a row that sets one of the last flags
// has to spell out the fields before it, such as kOurNamespace.
struct Daemon {
  std::string pid;
  // The first word is the program's own name. It can be the image too, as for an application image
  // that mounts itself.
  std::vector<std::string> commandLine;
  /// Under the root; "" for none readable.
  std::string workingDirectory;
  // The numbers must differ within one daemon, since each becomes an entry named by its number.
  // That is why the archivemount row, which uses 4 for something else, puts /dev/fuse on 5 instead
  // of using kFuse41.
  std::vector<Descriptor> descriptors;
  /// The PWD of its environment, "" for none: where a daemon that went to /
  /// was started.
  std::string startedIn = "";
  std::string mountNamespace = kOurNamespace;
  /// What another user's process looks like to us: its command line or its
  /// descriptors cannot be read.
  bool commandLineReadable = true;
  // When false, addDaemon writes none of the descriptors listed above, so the row may still list
  // them to show what stays hidden.
  bool descriptorsReadable = true;
};

/// Builds the daemon's /proc entries, files named "@/..." made under the
/// root: the text of its arguments and links with "@" replaced by the root.
void addDaemon(const FakeRoot& root, const Daemon& daemon) {
  auto rooted = [&](std::string text) {
    // Replaces each "@" wherever it stands, not just a leading one: the sshfs argument
    // "ann@host:/srv" gets the root's path in its middle. That row does not depend on the text, as
    // its daemon holds no file.
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
      text.replace(at, 1, root.path());
    return text;
  };
  std::vector<std::string> arguments;
  // A name without "@" stays as typed. "../imgs/a.sqfs" therefore reaches the reader as a relative
  // name, which it has to resolve from the folder the daemon was started in or works in.
  for (const std::string& argument : daemon.commandLine) arguments.push_back(rooted(argument));
  // A daemon "in /" is in the fake's /, its root: any other folder is one it
  // went into, as bindfs goes into the one it serves.
  std::string workingDirectory = daemon.workingDirectory == "/" ? "@" : daemon.workingDirectory;
  // With the usual "/" the working directory becomes the root's path, while a startedIn of
  // "@/work" becomes a PWD of <root>/work. A relative argument then leads to the image from the
  // second and not from the first. An empty value leaves the entry out.
  root.addProcess(daemon.pid, arguments, workingDirectory.empty() ? "" : rooted(workingDirectory),
                  daemon.mountNamespace, daemon.startedIn.empty() ? "" : rooted(daemon.startedIn));
  const std::string directory = "proc/" + daemon.pid;
  // A directory in place of the file makes reading fail for whoever runs the test. Taking away the
  // permission would not, since root can read the file all the same.
  if (!daemon.commandLineReadable) {
    // addProcess has already written the file, and a directory cannot be made where a file stands.
    std::filesystem::remove(root.path() + "/" + directory + "/cmdline");
    root.makeDirectory(directory + "/cmdline");
  }
  if (!daemon.descriptorsReadable) {
    // A link to itself: reading it fails, as a directory we may not read.
    root.makeSymlink(directory + "/fd", "fd");
    // No descriptor can be added below a link that leads to itself, so the daemon ends here.
    return;
  }
  for (const Descriptor& descriptor : daemon.descriptors) {
    const std::string& target = descriptor.target;
    // The kernel adds this ending, 10 characters long, to the link of an unlinked file. The longer
    // size asked for means that some name must come before it.
    bool deleted = target.size() > 10 && target.substr(target.size() - 10) == " (deleted)";
    // The file has to exist, because a held path is compared with the file that an argument leads
    // to. "@/imgs/a.sqfs" is made as imgs/a.sqfs under the root. A deleted one is not made, so its
    // link leads nowhere, and sockets, pipes and /dev paths do not begin with "@/".
    if (target.rfind("@/", 0) == 0 && !deleted) root.writeFile(target.substr(2), "image");
    // The link keeps its ending " (deleted)", as the kernel would show it. Texts without "@", such
    // as "socket:[5521]", pass through unchanged.
    root.addDescriptor(daemon.pid, descriptor.fd, rooted(target), descriptor.fdinfo);
  }
}

// The usual tie to mount a, whose device is 0:41. It takes number 4, so the rows that use it put
// their files on other numbers.
const Descriptor kFuse41 = {4, "/dev/fuse", fuseFdinfo(41)};
// The same device on a kernel that does not name the connection: what is left to go by is whether
// one daemon alone names the mount point.
const Descriptor kFuseUnnamed = {4, "/dev/fuse", fuseFdinfo(-1)};
// An open device that is no image and must not be taken for one, though it is open for reading and
// writing. Strings at this level are built in the order they are defined, so this has to stay
// below kReadWrite.
const Descriptor kStandardInput = {0, "/dev/null", kReadWrite};

// The rows come in two groups: first those that must give an image, then, from "the daemon is
// gone" on, those that must give none. In the first row "../imgs/My Image.sqfs" taken from
// <root>/work leads to <root>/imgs/My Image.sqfs, the very file on descriptor 3, so the mount is
// tied to it. The second group breaks one link of that chain at a time: the name leads elsewhere,
// two files fit, the file is a log, or the daemon serves a folder and merely holds a file in it.
TEST(FuseImagesTest, TiesEachMountToItsDaemonsFileOrToNothing) {
  struct Case {
    const char* what;
    // More than one where several processes hold a connection: they may agree on a file, and then
    // one holding it for writing is enough to make it writable, but two different files give no
    // image. An empty list leaves a mount without its daemon.
    std::vector<Daemon> daemons;
    /// The file each mount's image is, under the root: "" for no image.
    std::string mountAImage;
    // Expected for mount a alone; an image of mount b is expected to be read-only.
    bool writable = false;
    std::string mountBImage = "";
    /// Symbolic links to make under the root, as pairs of link and target.
    std::vector<std::pair<std::string, std::string>> links = {};
    /// Files to make under the root with a second name, as pairs of file
    /// and the name linked to it.
    std::vector<std::pair<std::string, std::string>> hardLinks = {};
    /// The source that the mount table gives mount a ("@" the root).
    std::string mountASource = "disk.img";
  } cases[] = {
      {"squashfuse started in another folder with relative names, now in /",
       {{"100",
         {"squashfuse", "../imgs/My Image.sqfs", "../mnt/a"},
         "/",
         {kStandardInput, {3, "@/imgs/My Image.sqfs", kReadOnly}, kFuse41},
         "@/work"}},
       "/imgs/My Image.sqfs"},
      {"fuse2fs, the file open for writing on one of two descriptors, named as typed in the "
       "mount's source too",
       {{"101",
         {"fuse2fs", "disk.img", "mnt/a", "-o", "fakeroot"},
         "/",
         {{3, "@/home/ann/disk.img", kReadOnly}, {5, "@/home/ann/disk.img", kReadWrite}, kFuse41},
         "@/home/ann"}},
       "/home/ann/disk.img",
       true},
      {"an image named only by the mount's source, as the daemon was started",
       {{"123",
         {"imagefs", "@/mnt/a"},
         "/",
         {{3, "@/home/ann/disk.img", kReadOnly}, kFuse41},
         "@/home/ann"}},
       "/home/ann/disk.img"},
      {"archivemount, which also holds the folder it was started in",
       {{"102",
         {"archivemount", "../imgs/backup.tar", "../mnt/a"},
         "/",
         {{3, "@/imgs/backup.tar", kReadOnly},
          {4, "@/home/ann", kReadOnly},
          {5, "/dev/fuse", fuseFdinfo(41)}},
         "@/work"}},
       "/imgs/backup.tar"},
      {"a daemon in the foreground, still where its shell started it",
       {{"103",
         {"squashfuse", "-f", "../imgs/a.sqfs", "../mnt/a"},
         "@/work",
         {{3, "@/imgs/a.sqfs", kReadOnly}, kFuse41},
         "@/work"}},
       "/imgs/a.sqfs"},
      {"an application image that mounts itself: its own name first",
       {{"104",
         {"./Tool.AppImage"},
         "/",
         {{3, "@/apps/Tool.AppImage", kReadOnly}, kFuse41},
         "@/apps"}},
       "/apps/Tool.AppImage"},
      {"a forked helper that holds the connection and names no file",
       {{"105", {"helper"}, "/", {kFuse41}, "@"},
        {"106", {"squashfuse", "x.sqfs", "m"}, "/", {{3, "@/x.sqfs", kReadOnly}, kFuse41}, "@"}},
       "/x.sqfs"},
      {"a process whose arguments fit mount a serves b, and a's daemon does not name its place: "
       "the rest of the processes are read too",
       {{"134",
         {"squashfuse", "b.sqfs", "@/elsewhere/a"},
         "/",
         {{3, "@/b.sqfs", kReadOnly}, {4, "/dev/fuse", fuseFdinfo(42)}},
         "@"},
        {"135", {"squashfuse", "x.sqfs", "m"}, "/", {{3, "@/x.sqfs", kReadOnly}, kFuse41}, "@"}},
       "/x.sqfs",
       false,
       "/b.sqfs"},
      {"two holders of the connection, the first holding the file for writing",
       {{"124", {"fuse2fs", "x.img", "m"}, "/", {{3, "@/x.img", kReadWrite}, kFuse41}, "@"},
        {"125", {"fuse2fs", "x.img", "m"}, "/", {{3, "@/x.img", kReadOnly}, kFuse41}, "@"}},
       "/x.img",
       true},
      {"two holders of the connection, the second holding the file for writing",
       {{"126", {"fuse2fs", "x.img", "m"}, "/", {{3, "@/x.img", kReadOnly}, kFuse41}, "@"},
        {"127", {"fuse2fs", "x.img", "m"}, "/", {{3, "@/x.img", kReadWrite}, kFuse41}, "@"}},
       "/x.img",
       true},
      {"a symbolic link to the image, named absolutely: the file behind the link",
       {{"128",
         {"squashfuse", "@/links/disk.sqfs", "@/mnt/a"},
         "/",
         {{3, "@/data/disk.sqfs", kReadOnly}, kFuse41}}},
       "/data/disk.sqfs",
       false,
       "",
       {{"links/disk.sqfs", "@/data/disk.sqfs"}}},
      {"a symbolic link to the image, named relatively from where the daemon started",
       {{"129",
         {"squashfuse", "disk.sqfs", "../mnt/a"},
         "/",
         {{3, "@/data/disk.sqfs", kReadOnly}, kFuse41},
         "@/links"}},
       "/data/disk.sqfs",
       false,
       "",
       {{"links/disk.sqfs", "../data/disk.sqfs"}}},
      {"the connection shown only on kernels that say it: the one daemon that names the mount "
       "point",
       {{"107",
         {"squashfuse", "@/imgs/a.sqfs", "@/mnt/a"},
         "/",
         {{3, "@/imgs/a.sqfs", kReadOnly}, kFuseUnnamed}},
        {"108",
         {"squashfuse", "b.sqfs", "/elsewhere"},
         "/",
         {{3, "@/b.sqfs", kReadOnly}, kFuseUnnamed},
         "@"}},
       "/imgs/a.sqfs"},
      {"without the kernel's tie, the mount point named with a trailing slash",
       {{"138",
         {"squashfuse", "@/imgs/a.sqfs", "@/mnt/a/"},
         "/",
         {{3, "@/imgs/a.sqfs", kReadOnly}, kFuseUnnamed}}},
       "/imgs/a.sqfs"},

      // Nothing for the mount where the tie or the file is in doubt.
      {"the daemon is gone", {}, ""},
      {"a folder's daemon in /, holding a file named as the mount point (gocryptfs)",
       {{"130",
         {"gocryptfs", "-q", "-passfile", "pass", "cipher", "a"},
         "/",
         {{3, "@/mnt/cipher/a", kReadWrite}, kFuse41},
         "@/mnt"}},
       ""},
      {"a folder's daemon in /, holding a file of its lower folder named as the mount point "
       "(fuse-overlayfs)",
       {{"131",
         {"fuse-overlayfs", "-o", "lowerdir=lower,upperdir=upper,workdir=work", "a"},
         "/",
         {{3, "@/mnt/lower/a", kReadOnly}, kFuse41},
         "@/mnt"}},
       ""},
      {"a folder's daemon gone into the folder it serves, holding a file named as the mount point "
       "(bindfs)",
       {{"132",
         {"bindfs", "photos", "a"},
         "@/mnt/photos",
         {{3, "@/mnt/photos/a", kReadOnly}, kFuse41},
         "@/mnt"}},
       ""},
      {"a folder's daemon kept in the folder it was started in, holding a file named as the mount "
       "point (bindfs -f)",
       {{"136",
         {"bindfs", "-f", "photos", "a"},
         "@/mnt",
         {{3, "@/mnt/photos/a", kReadOnly}, kFuse41},
         "@/mnt"}},
       ""},
      // bindfs goes into the folder it serves and holds a client's file by
      // its name there: any word of its command line, or the mount point,
      // can resolve to it from that folder.
      {"a folder's daemon gone into the folder it serves, an option's value naming a client's "
       "file there (bindfs -o ro)",
       {{"140",
         {"bindfs", "-o", "ro", "photos", "a"},
         "@/mnt/photos",
         {{3, "@/mnt/photos/ro", kReadOnly}, kFuse41},
         "@/mnt"}},
       ""},
      {"a folder's daemon whose own program lies in the folder it serves, a client reading it",
       {{"141",
         {"@/mnt/photos/bin/bindfs", "@/mnt/photos", "@/mnt/a"},
         "@/mnt/photos",
         {{3, "@/mnt/photos/bin/bindfs", kReadOnly}, kFuse41}}},
       ""},
      {"a folder's daemon started with no PWD, gone into the folder it serves: only the mount's "
       "source says it is a folder",
       {{"142",
         {"bindfs", "photos", "a"},
         "@/mnt/photos",
         {{3, "@/mnt/photos/a", kReadOnly}, kFuse41}}},
       "",
       false,
       "",
       {},
       {},
       "@/mnt/photos"},
      {"a folder's daemon mounted over the folder it serves, gone into the folder beneath: its "
       "source and mount point are the mount's place (bindfs -o ro a a)",
       {{"143",
         {"bindfs", "-o", "ro", "a", "a"},
         "@/mnt/a",
         {{3, "@/mnt/a/ro", kReadOnly}, kFuse41},
         "@/mnt"}},
       "",
       false,
       "",
       {},
       {},
       "@/mnt/a"},
      {"a folder's daemon in /, its source the folder it serves, holding the file an argument "
       "names (gocryptfs -passfile)",
       {{"144",
         {"gocryptfs", "-passfile", "pass", "cipher", "a"},
         "/",
         {{3, "@/mnt/pass", kReadOnly}, kFuse41},
         "@/mnt"}},
       "",
       false,
       "",
       {},
       {},
       "@/mnt/cipher"},
      {"a daemon's log named by its arguments, open for writing only",
       {{"145",
         {"rclone", "mount", "--log-file", "@/logs/rclone.log", "remote:", "@/mnt/a"},
         "/",
         {{3, "@/logs/rclone.log", kWriteOnly}, kFuse41}}},
       ""},
      {"a daemon's log named by its arguments, open for appending",
       {{"146",
         {"rclone", "mount", "--log-file", "@/logs/rclone.log", "remote:", "@/mnt/a"},
         "/",
         {{3, "@/logs/rclone.log", kAppending}, kFuse41}}},
       ""},
      {"a stale PWD, where the name leads to another file than the one held",
       {{"133",
         {"squashfuse", "a.sqfs", "m"},
         "/",
         {{3, "@/imgs/a.sqfs", kReadOnly}, kFuse41},
         "@/other"}},
       ""},
      {"the file was unlinked since",
       {{"110",
         {"squashfuse", "a.sqfs", "mnt/a"},
         "/",
         {{3, "@/a.sqfs (deleted)", kReadOnly}, kFuse41},
         "@"}},
       ""},
      {"the descriptor's own name unlinked, the file kept by another link and linked again under "
       "that name: the kernel's path of the descriptor names nothing",
       {{"137",
         {"squashfuse", "@/imgs/A.sqfs", "@/mnt/a"},
         "/",
         {{3, "@/imgs/A.sqfs (deleted)", kReadOnly}, kFuse41}}},
       "",
       false,
       "",
       {},
       {{"imgs/A.sqfs", "imgs/A.sqfs (deleted)"}}},
      {"the held file named with a trailing slash, which only a folder can have",
       {{"139",
         {"squashfuse", "@/imgs/a.sqfs/", "@/mnt/a"},
         "/",
         {{3, "@/imgs/a.sqfs", kReadOnly}, kFuse41}}},
       ""},
      {"the daemon is in another mount namespace",
       {{"111",
         {"squashfuse", "@/a.sqfs", "@/mnt/a"},
         "/",
         {{3, "@/a.sqfs", kReadOnly}, kFuse41},
         "@",
         "mnt:[4026532999]"}},
       ""},
      {"a network file system: no file at all",
       {{"112",
         {"sshfs", "ann@host:/srv", "mnt/a"},
         "/",
         {{3, "socket:[5521]", kReadWrite}, {5, "pipe:[77]", kReadOnly}, kFuse41},
         "@"}},
       ""},
      {"two open files, each named by an argument",
       {{"113",
         {"overlayfuse", "a.img", "b.img", "mnt/a"},
         "/",
         {{3, "@/a.img", kReadOnly}, {5, "@/b.img", kReadOnly}, kFuse41},
         "@"}},
       ""},
      {"the open file has the name but not the folder the argument gives",
       {{"114",
         {"squashfuse", "@/other/a.sqfs", "@/mnt/a"},
         "/",
         {{3, "@/imgs/a.sqfs", kReadOnly}, kFuse41}}},
       ""},
      {"a relative name whose folder is not the open file's",
       {{"121",
         {"squashfuse", "../imgs/a.sqfs", "../mnt/a"},
         "/",
         {{3, "@/other/a.sqfs", kReadOnly}, kFuse41},
         "@/work"}},
       ""},
      {"a daemon in the foreground whose working directory does not lead to the open file",
       {{"122",
         {"squashfuse", "-f", "a.sqfs", "../mnt/a"},
         "@/work",
         {{3, "@/imgs/a.sqfs", kReadOnly}, kFuse41}}},
       ""},
      {"the daemon's command line cannot be read",
       {{"115",
         {"squashfuse", "a.sqfs", "m"},
         "/",
         {{3, "@/a.sqfs", kReadOnly}, kFuse41},
         "@",
         kOurNamespace,
         false}},
       ""},
      {"another user's daemon, whose descriptors cannot be read",
       {{"120",
         {"squashfuse", "a.sqfs", "m"},
         "/",
         {{3, "@/a.sqfs", kReadOnly}, kFuse41},
         "@",
         kOurNamespace,
         true,
         false}},
       ""},
      {"two holders of the connection that serve different files",
       {{"116", {"squashfuse", "a.sqfs", "m"}, "/", {{3, "@/a.sqfs", kReadOnly}, kFuse41}, "@"},
        {"117", {"squashfuse", "b.sqfs", "m"}, "/", {{3, "@/b.sqfs", kReadOnly}, kFuse41}, "@"}},
       ""},
      {"without the kernel's tie, two daemons that name the mount point",
       {{"118",
         {"squashfuse", "imgs/a.sqfs", "mnt/a"},
         "/",
         {{3, "@/imgs/a.sqfs", kReadOnly}, kFuseUnnamed},
         "@"},
        {"119",
         {"squashfuse", "@/imgs/b.sqfs", "@/bound"},
         "/",
         {{3, "@/imgs/b.sqfs", kReadOnly}, kFuseUnnamed}}},
       "",
       false,
       ""},
  };
  // The root is made anew for each row, so files and processes of one row cannot satisfy or
  // confuse the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRoot root;
    // The reader's side of the namespace comparison. It has to be there before the images are
    // read.
    root.makeSymlink("proc/self/ns/mnt", kOurNamespace);
    // The mount points, the folder that one row gives as its mount's source, and the folders that
    // daemons start in. They must exist for a name such as "../imgs/a.sqfs" to be followed from
    // "work", as ".." is resolved through real directories.
    for (const char* folder : {"mnt/a", "mnt/cipher", "bound", "b/mnt", "work", "other", "imgs"})
      root.makeDirectory(folder);
    // A different file under a name that other rows hold from imgs. With a stale PWD of
    // <root>/other, "a.sqfs" does lead to an existing file, but not to the held
    // <root>/imgs/a.sqfs, so a match by name alone would be caught here.
    root.writeFile("other/a.sqfs", "another image");
    // Here "@" counts only as the first character, and the target must not be empty. A target
    // without it is kept relative, so "../data/disk.sqfs" is followed from the link's own folder.
    // The link may lead nowhere until addDaemon makes the held file.
    for (const auto& [link, target] : c.links)
      root.makeSymlink(link, target.front() == '@' ? root.path() + target.substr(1) : target);
    // The fake's descriptor is a symbolic link to its path: a second name
    // that ends as the kernel marks an unlinked one stands for the file that
    // the descriptor still leads to.
    for (const auto& [file, name] : c.hardLinks) {
      // A hard link needs an existing file, so the first name is written before the second is
      // added. Both names then lead to one and the same file.
      root.writeFile(file, "image");
      std::error_code linkError;
      std::filesystem::create_hard_link(root.path() + "/" + file, root.path() + "/" + name,
                                        linkError);
      // Without the second name the row would pass for the wrong reason, as its descriptor's link
      // would lead to nothing.
      ASSERT_FALSE(linkError) << linkError.message();
    }
    for (const Daemon& daemon : c.daemons) addDaemon(root, daemon);
    // Goes into the mount table without the kernel's escapes, so it must not contain a space or a
    // tab. The usual "disk.img" is relative: it leads to an image only from the daemon's starting
    // folder, as <root>/home/ann does in the row where the source alone names the file.
    const std::string source =
        c.mountASource.front() == '@' ? root.path() + c.mountASource.substr(1) : c.mountASource;
    // Mount a at <root>/mnt/a, connection 41, bound to a second place; mount
    // b at <root>/b/mnt, connection 42.
    root.writeFile("proc/self/mountinfo",
                   "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                   "40 21 0:41 / " +
                       root.path() + "/mnt/a rw,nosuid - fuse.x " + source +
                       " rw\n"
                       "41 21 0:41 / " +
                       root.path() +
                       "/bound rw,nosuid - fuse.x disk.img rw\n"
                       "42 21 0:42 / " +
                       root.path() +
                       "/b/mnt rw - fuse y rw\n"
                       "43 21 0:43 / " +
                       root.path() + "/mnt/mnt rw - fuseblk /dev/loop0 rw\n");
    // Goes through the real parser, so the mounts have the shape that the reader gets in use. Of
    // the five lines, the ext4 and fuseblk ones must never add an image.
    Result<std::vector<Mount>> mounts = readMountInfo(root.path());
    // Has to stop the test, since the value is used in the next step.
    ASSERT_TRUE(mounts.ok()) << mounts.error();
    Result<std::vector<FuseImage>> images = readFuseImages(root.path(), mounts.value());
    // Holds for the doubtful rows too: a daemon that is gone or cannot be read means no image for
    // its mount, not a failure of the whole reading.
    ASSERT_TRUE(images.ok()) << images.error();
    // The list is compared in order, so mount a's image comes before mount b's. Connection 41 is
    // mounted in two places, <root>/mnt/a and <root>/bound, yet it is expected once, as an image
    // is listed by device and not by mount point.
    std::vector<FuseImage> expected;
    // An empty name means that no entry is expected at all, not an entry with an empty path.
    if (!c.mountAImage.empty())
      expected.push_back(FuseImage{root.path() + c.mountAImage, c.writable, {0, 41}});
    if (!c.mountBImage.empty())
      expected.push_back(FuseImage{root.path() + c.mountBImage, false, {0, 42}});
    // Compares the whole list, so an image too many fails as surely as a missing one. A failure
    // here does not end the loop, and the remaining rows are still checked.
    EXPECT_EQ(images.value(), expected);
  }
}

}  // namespace
}  // namespace whichimage::hdiutil
