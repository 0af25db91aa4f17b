# Homebrew formula for whichimage: the release tarball that scripts/release
# makes in the repository's dist/ folder, or with --HEAD the repository's HEAD
# commit. See docs/PACKAGING.md, "The Homebrew formula" and "Making a release".
class Whichimage < Formula
  desc "Print the path of the disk image that backs a mounted volume"
  license "MIT"
  # The formula is read through a symbolic link from a local tap: realpath
  # leads back to the repository it came from.
  repository = File.expand_path("../..", File.dirname(File.realpath(__FILE__)))
  # In a URL the folder's bytes are percent-encoded: a blank, "#" or "%" in
  # its name would otherwise end the address or change it.
  location = repository.b.gsub(%r{[^A-Za-z0-9/._~-]}) { |byte| format("%%%02X", byte.ord) }
  # scripts/release --formula writes these two lines; a tap that publishes
  # the tarball elsewhere changes only the folder in the url.
  url "file://#{location}/dist/whichimage-0.1.0.tar.gz"
  sha256 "50ad29d1dc980a9b3b870731f013262ab7599351f47f8efc97cf5a10aba4f9ca"
  head "file://#{repository}", using: :git

  depends_on "cmake" => :build

  def install
    # The completions go where Homebrew's own helpers put them, not by CMake.
    system "cmake", "-S", ".", "-B", "build", "-DWHICHIMAGE_TESTS=OFF",
           "-DWHICHIMAGE_INSTALL_COMPLETIONS=OFF", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
    bash_completion.install "completions/whichimage.bash" => "whichimage"
    zsh_completion.install "completions/_whichimage"
    fish_completion.install "completions/whichimage.fish"
  end

  test do
    # A stand-in for hdiutil, found before the system's in PATH, that prints
    # a listing with one image mounted at /Volumes/Brew Test.
    (testpath/"bin").mkpath
    (testpath/"bin/hdiutil").write <<~SHELL
      #!/bin/sh
      cat <<'PLIST'
      <?xml version="1.0" encoding="UTF-8"?>
      <plist version="1.0"><dict><key>images</key><array><dict>
      <key>image-path</key><string>/Users/brew/Brew Test.dmg</string>
      <key>system-entities</key><array><dict>
      <key>mount-point</key><string>/Volumes/Brew Test</string>
      </dict></array></dict></array></dict></plist>
      PLIST
    SHELL
    chmod 0755, testpath/"bin/hdiutil"
    with_env(PATH: "#{testpath}/bin:/usr/bin:/bin", SHELL: "/bin/sh") do
      assert_equal "/Users/brew/Brew Test.dmg\n",
                   shell_output("#{bin}/whichimage -n '/Volumes/Brew Test'")
      # Nothing mounted there: no output, and success.
      assert_equal "", shell_output("#{bin}/whichimage -n '/Volumes/Elsewhere'")
    end

    # An hdiutil that fails and writes nothing: the one-line report, status 1.
    (testpath/"failing").mkpath
    (testpath/"failing/hdiutil").write "#!/bin/sh\nexit 3\n"
    chmod 0755, testpath/"failing/hdiutil"
    report = with_env(PATH: "#{testpath}/failing:/usr/bin:/bin", SHELL: "/bin/sh") do
      shell_output("#{bin}/whichimage -n '/Volumes/Brew Test' 2>&1", 1)
    end
    assert_match %r{\A\d{4}/\d\d/\d\d \d\d:\d\d:\d\d hdiutil info -plist failed: exit status 3\n\z},
                 report
  end
end
