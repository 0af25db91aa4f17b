# Runs the formula's `test do` block against a whichimage that is built but
# not installed, without Homebrew: this is just enough of Homebrew's formula
# language for that block, so that the formula's test is itself tested on
# machines without brew. It also checks that the stable release the formula
# names is this version of the project, with a checksum.
# Usage: ruby formula_check.rb FORMULA BIN_DIR VERSION
require "open3"
require "pathname"
require "tmpdir"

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

  attr_reader :bin, :testpath

  def initialize(bin, testpath)
    @bin = Pathname(bin)
    @testpath = Pathname(testpath)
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
