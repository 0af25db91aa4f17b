# Runs the formula's `test do` block against a whichimage that is built but
# not installed, without Homebrew: this is just enough of Homebrew's formula
# language for that block, so that the formula's test is itself tested on
# machines without brew. It also runs the install block with its commands
# recorded, not run, to check that it installs each shell's completion from
# a file that exists, under the name that shell looks for, and checks that
# the stable release the formula names is this version of the project, with
# a checksum.
# Usage: ruby formula_check.rb FORMULA BIN_DIR VERSION
require "fileutils"
require "open3"
require "pathname"
require "tmpdir"
require "uri"

# A completion folder of Homebrew's (bash_completion and the like): it notes
# what is installed into it and under which name.
class CompletionFolder
  def initialize(shell, installed)
    @shell = shell
    @installed = installed
  end

  def install(file)
    renames = file.is_a?(Hash) ? file : { file => File.basename(file) }
    renames.each { |source, name| @installed << [@shell, source, name] }
  end
end

# The parts of Homebrew's Formula that whichimage.rb uses.
class Formula
  class << self
    attr_reader :test_block, :stable_url, :stable_sha256

    def desc(_text); end

    def license(_name); end

    def url(address, **_options)
      @stable_url = address
    end

    def sha256(checksum)
      @stable_sha256 = checksum
    end

    def head(_url, **_options); end

    def depends_on(_dependency); end

    def test(&block)
      @test_block = block
    end
  end

  attr_reader :bin, :testpath, :commands, :installed

  def initialize(bin, testpath)
    @bin = Pathname(bin)
    @testpath = Pathname(testpath)
    @commands = []
    @installed = []
  end

  # In the install block: the commands are recorded, not run.
  def system(*command)
    @commands << command
  end

  def std_cmake_args
    []
  end

  def bash_completion
    CompletionFolder.new(:bash, @installed)
  end

  def zsh_completion
    CompletionFolder.new(:zsh, @installed)
  end

  def fish_completion
    CompletionFolder.new(:fish, @installed)
  end

  def chmod(mode, path)
    File.chmod(mode, path.to_s)
  end

  def with_env(variables)
    saved = variables.keys.to_h { |name| [name.to_s, ENV.fetch(name.to_s, nil)] }
    variables.each { |name, value| ENV[name.to_s] = value }
    yield
  ensure
    saved.each { |name, value| ENV[name] = value }
  end

  def shell_output(command, expected_status = 0)
    output, status = Open3.capture2("/bin/sh", "-c", command)
    unless status.exitstatus == expected_status
      raise "#{command}: status #{status.exitstatus}, expected #{expected_status}"
    end

    output
  end

  def assert_equal(expected, actual)
    raise "expected #{expected.inspect}, got #{actual.inspect}" unless expected == actual
  end

  def assert_match(pattern, actual)
    raise "expected a match of #{pattern.inspect}, got #{actual.inspect}" unless pattern.match?(actual)
  end
end

formula_file, bin_dir, version = ARGV
abort "usage: formula_check.rb FORMULA BIN_DIR VERSION" unless formula_file && bin_dir && version
load formula_file
# Homebrew reads the version from the tarball's name.
released = Whichimage.stable_url.to_s[%r{/whichimage-([^/]+)\.tar\.gz\z}, 1]
unless released == version
  abort "the formula's url names release #{released.inspect}, the project is #{version}: " \
        "run scripts/release --formula"
end
abort "the formula's sha256 is not a SHA-256" unless Whichimage.stable_sha256.to_s.match?(/\A\h{64}\z/)
Dir.mktmpdir("whichimage-formula-") do |testpath|
  Whichimage.new(bin_dir, testpath).instance_eval(&Whichimage.test_block)
end
puts "formula test: passed"

# The install block runs in the source tree, the repository above the formula.
source_dir = File.expand_path("../..", File.dirname(formula_file))
formula = Whichimage.new(bin_dir, source_dir)
formula.install
configure = formula.commands.find { |command| command.include?("-S") } || []
# CMake would install the completions a second time, beside Homebrew's.
unless configure.include?("-DWHICHIMAGE_INSTALL_COMPLETIONS=OFF")
  abort "the install block configures without -DWHICHIMAGE_INSTALL_COMPLETIONS=OFF: #{configure.inspect}"
end
{ bash: "whichimage", zsh: "_whichimage", fish: "whichimage.fish" }.each do |shell, name|
  entry = formula.installed.find { |installed_shell, _, _| installed_shell == shell }
  abort "the install block installs no #{shell} completion" unless entry
  _, source, installed_name = entry
  abort "the #{shell} completion #{source} is not in #{source_dir}" unless File.file?(File.join(source_dir, source))
  abort "the #{shell} completion is installed as #{installed_name}, not #{name}" unless installed_name == name
end
puts "formula install: completions for bash, zsh and fish"

# The stable url of a repository whose folder has a name that a URL cannot
# hold as it is: it must parse, and lead back to that folder.
Dir.mktmpdir("whichimage-formula-") do |scratch|
  repository = File.join(File.realpath(scratch), "repo 'q' #1 100% \u00e9")
  copy = File.join(repository, "packaging", "homebrew", "whichimage.rb")
  FileUtils.mkdir_p(File.dirname(copy))
  FileUtils.cp(formula_file, copy)
  load copy
  address = Whichimage.stable_url.to_s
  begin
    parsed = URI.parse(address)
  rescue URI::InvalidURIError => e
    abort "the formula's url is not a URL where the repository is #{repository.inspect}: #{e.message}"
  end
  path = URI::DEFAULT_PARSER.unescape(parsed.path).force_encoding(Encoding::UTF_8)
  expected = "#{repository}/dist/whichimage-#{version}.tar.gz"
  unless parsed.scheme == "file" && path == expected
    abort "the formula's url #{address.inspect} leads to #{path.inspect}, not #{expected.inspect}"
  end
end
puts "formula url: percent-encoded"
