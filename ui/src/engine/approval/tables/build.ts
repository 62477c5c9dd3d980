// Build tools: Rust, Go, .NET, the JVM, PHP and make. Each table lists what its tool's words do (see toolGrammar); its
// examples below say what a named rule covers and what it must ask for.

import { args, program, subcommands, type ToolSpec } from "../../toolGrammar";
import type { Family } from "../examples";

const cargoCommon = `-q --quiet -v --verbose -vv --color= --locked --frozen --offline -j= --jobs= --keep-going
  --message-format= -p= --package= --workspace --all --exclude= -F= --features= --all-features
  --no-default-features --target= --release -r --profile= --lib --bins --bin= --examples --example= --tests --test=
  --benches --bench= --all-targets --timings? --ignore-rust-version --future-incompat-report`;
/**
 * Options that name another package of the workspace, or every one: their
 * build scripts, tests and benches are other programs than the one a rule
 * names ("cargo test" does not cover "cargo test -p other").
 */
const cargoPackages = "-p --package --workspace --all";
const cargoBuild = args(cargoCommon, { targetOptions: cargoPackages });
// A word that names none of cargo's commands runs its alias, or the program "cargo-<word>" on the PATH. Its short
// names ("b", "c", "r", "t", "rm") are aliases too, which the project's .cargo/config.toml may make another command.
const cargo: ToolSpec = {
  style: "gnu",
  exactCase: true,
  root: subcommands(`-V --version -h --help --list -q --quiet -v --verbose --color= --locked --frozen --offline`, {
    "build check": cargoBuild,
    // The project's program: its plain words and those after "--" are its own.
    run: program(cargoCommon, "here", { readsOptions: true, targetOptions: "--bin --example -p --package" }),
    // The words after "--" go to the test harness, which writes a file named by "--logfile".
    "test bench": args(`${cargoCommon} --no-run --no-fail-fast --doc`, { inProject: true, targetOptions: cargoPackages }),
    doc: args(`${cargoCommon} --no-deps --document-private-items`, { targetOptions: cargoPackages }),
    // The words after "--" go to the compiler, which may run a linker or load a library they name
    // ("-Clinker=…", "--extern", "--sysroot"), read a file of more words ("@x") or write one ("--emit="): only the
    // lint levels are listed.
    clippy: args(`${cargoCommon} --no-deps`, {
      inProject: true,
      targetOptions: cargoPackages,
      afterEnd: args(`-D= --deny= -W= --warn= -A= --allow= -F= --forbid= --force-warn= --cap-lints=`, { maxPlain: 0 }),
    }),
    // Formatters rewrite the files their words name.
    fmt: args(`--all --check -q --quiet -v --verbose -p= --package= --message-format=`, { inProject: true }),
    clean: args(`-p= --package= --release -r --doc --dry-run -n --profile= -q --quiet`),
    tree: args(`${cargoCommon} -e= --edges= -i= --invert= --depth= --prefix= --no-dedupe -d --duplicates
      --charset= --format=`),
    metadata: args(`${cargoCommon} --format-version= --no-deps --filter-platform=`),
    update: args(`-p= --package= --aggressive --recursive --precise= --dry-run -n -w --workspace --breaking -q
      --quiet --locked --offline`),
    "fetch generate-lockfile verify-project locate-project pkgid version": args(`-q --quiet --locked --offline
      --target= --workspace --message-format=`),
    "add remove": args(`--dev --build --features= -F= --no-default-features --default-features --optional
      --no-optional --rename= --dry-run -n -p= --package= --target= -q --quiet --locked --offline`),
    search: args(`--limit= -q --quiet`),
  }),
};

const goBuild = `-a -n -p= -race -msan -asan -cover -covermode= -coverpkg= -v -work -x -buildvcs? -mod= -modcacherw
  -tags= -trimpath -json`;
const goTest = `${goBuild} -run= -skip= -bench= -benchtime= -benchmem -count= -cpu= -failfast -fullpath -list=
  -parallel= -short -shuffle= -timeout= -vet=`;
const go: ToolSpec = {
  style: "whole",
  root: subcommands(`-h -help --help`, {
    // Packages named by a folder outside the project are another project's code, built and run.
    build: args(goBuild, { inProject: true }),
    // The words after "--" go to the test binary ("-exec=…" is go's own there too): a rule covers them only exactly.
    test: args(goTest, { inProject: true, afterEnd: "exact" }),
    vet: args(`-n -x -json -tags= -v -mod=`, { inProject: true }),
    fmt: args(`-n -x -mod=`, { inProject: true }),
    list: args(`${goBuild} -m -u -versions -retracted -f= -e -deps -test -find -compiled -export -reuse=`, {
      inProject: true,
    }),
    mod: subcommands(``, {
      tidy: args(`-v -e -go= -compat= -x -diff`),
      download: args(`-x -json -reuse=`),
      verify: args(``),
      graph: args(`-go= -x`),
      why: args(`-m -vendor`),
    }),
    env: args(`-json -changed`),
    version: args(`-m -v -json`),
    // A package named by a folder outside the project is printed ("-src": its code) or has its built files removed.
    doc: args(`-all -c -cmd -short -src -u`, { inProject: true }),
    clean: args(`-n -x -r -testcache -fuzzcache`, { inProject: true }),
    get: args(`-u -t -v -x`),
    help: args(``),
  }),
};

const dotnetBuild = `-c= --configuration= -f= --framework= -r= --runtime= --no-restore --no-dependencies --nologo -v=
  --verbosity= --no-incremental --arch= -a= --os= --tl?`;
/** MSBuild reads a word beginning with "/" as a switch ("/p:", "/logger:") and one beginning with "@" as a file of switches. */
const msbuild = "/@";
const dotnet: ToolSpec = {
  style: "whole",
  // The command line reads a word "@file" as a file of more words, wherever it stands.
  readAnywhere: ["@"],
  root: subcommands(`--info --version --list-sdks --list-runtimes -h --help`, {
    // A project or solution outside the project is another project, whose build runs its own targets.
    // After "--" the words go to MSBuild ("-p:", "--property:", "-logger:"). The project named is one it runs.
    "build restore clean": args(dotnetBuild, { switches: msbuild, inProject: true, afterEnd: "exact", targets: true }),
    // After "--", "dotnet test" reads run settings ("RunConfiguration.TestAdaptersPaths=…").
    test: args(`${dotnetBuild} --no-build --filter= --list-tests --blame-hang-timeout=`, {
      switches: msbuild,
      noSettings: true,
      inProject: true,
      afterEnd: "exact",
      targets: true,
    }),
    // The project's program: its plain words and those after "--" are its own.
    run: program(`${dotnetBuild} --no-build --project= --launch-profile= --no-launch-profile`, "here", {
      readsOptions: true,
      targetOptions: "--project --launch-profile",
    }),
    format: args(`--verify-no-changes -v= --verbosity= --include= --exclude= --severity= --no-restore`, {
      switches: msbuild,
      inProject: true,
      afterEnd: "exact",
    }),
    list: subcommands(``, {
      package: args(`--outdated --vulnerable --deprecated --include-transitive --include-prerelease --framework=`),
      reference: args(``),
    }),
  }),
};

const maven: ToolSpec = {
  style: "whole",
  root: args(`-q --quiet -B --batch-mode -o --offline -U --update-snapshots -e --errors -X --debug -V
    --show-version -v --version -ntp --no-transfer-progress -am --also-make -amd --also-make-dependents -pl=
    --projects= -rf= --resume-from= -T= --threads= -fae --fail-at-end -ff --fail-fast -nsu --no-snapshot-updates -N
    --non-recursive -C --strict-checksums -c --lax-checksums -DskipTests? -Dmaven.test.skip?`, {
    // Each phase or goal, and each project named, is another step the build runs ("mvn test install"); so are the
    // projects the named ones need or that need them ("-am", "-amd").
    targets: true,
    targetOptions: "-pl --projects -rf --resume-from -am --also-make -amd --also-make-dependents",
    // Phases of the build and clean lifecycles, and everyday goals: any other goal ("group:plugin:version:goal") is
    // fetched and run, and "deploy" uploads the build.
    words: `validate initialize generate-sources process-sources generate-resources process-resources compile
      process-classes generate-test-sources process-test-sources generate-test-resources process-test-resources
      test-compile process-test-classes test prepare-package package pre-integration-test integration-test
      post-integration-test verify install pre-clean clean post-clean dependency:tree dependency:list
      dependency:analyze dependency:resolve help:effective-pom`,
  }),
};

const gradle: ToolSpec = {
  style: "whole",
  root: args(`-q --quiet -i --info -d --debug -w --warn -s --stacktrace -S --full-stacktrace --offline --build-cache
    --no-build-cache --configuration-cache --no-configuration-cache --continue --parallel --no-parallel --daemon
    --no-daemon --console= --rerun-tasks --rerun --refresh-dependencies --dry-run -m -x= --exclude-task=
    --max-workers= -v --version --status --stop --warning-mode= -h --help`, { targets: true }),
};

/** "-f" names a file of the project, never a tool of its name: its words go to it only exactly. */
const php: ToolSpec = {
  style: "gnu",
  root: program(`-n -l -v --version -m -i -h --help -q -f=`, "plain", { passOnAfter: ["-f"] }),
};

const composerCommon = `-q --quiet -v -vv -vvv --verbose -n --no-interaction --ansi --no-ansi --no-plugins
  --no-scripts --no-cache`;
const composerInstall = `--no-dev --dev --dry-run --prefer-dist --prefer-install= --no-progress --no-autoloader -o
  --optimize-autoloader -a --classmap-authoritative --apcu-autoloader --ignore-platform-reqs --ignore-platform-req=
  --no-audit --audit --no-install --no-update`;
// A word that names none of its commands in their own case runs the project's script of that name ("composer SHOW").
const composer: ToolSpec = {
  style: "gnu",
  exactCase: true,
  everywhere: composerCommon,
  root: subcommands(`-V --version -h --help`, {
    "install i": args(composerInstall),
    // Without "rm", a name of "remove" only since Composer 2.6: before, "composer rm x" runs the project's script
    // "rm", given "x".
    "update u upgrade require r remove": args(`${composerInstall} -W --with-dependencies -w
      --with-all-dependencies --lock --root-reqs --minimal-changes --prefer-stable --prefer-lowest
      --update-with-dependencies --update-with-all-dependencies`),
    "dump-autoload dumpautoload": args(`-o --optimize -a --classmap-authoritative --apcu --no-dev --dev --dry-run
      --strict-psr --strict-ambiguous`),
    "show info": args(`-a --all -l --latest -o --outdated -t --tree -D --direct -s --self -N --name-only -P --path
      --format= -m --minor-only --major-only --patch-only --strict --locked --platform -p --no-dev`),
    outdated: args(`-a --all -D --direct -m --minor-only --major-only --patch-only --format= --strict --locked
      --no-dev`),
    // A file that is no JSON is quoted in the error ("composer validate /etc/passwd" prints its first line).
    validate: args(`--no-check-all --no-check-lock --no-check-publish --no-check-version --strict
      --with-dependencies`, { inProject: true }),
    audit: args(`--no-dev --format= -f= --locked --abandoned=`),
    // Composer reads its own options on after the script's name, up to "--".
    "run-script run": program(`--dev --no-dev -l --list --timeout=`, "plain", { readsOptions: true }),
    "depends why prohibits why-not": args(`-r --recursive -t --tree --locked`),
    licenses: args(`-f= --format= --no-dev --locked`),
    "check-platform-reqs": args(`--lock --no-dev -f= --format=`),
    suggests: args(`--by-package --by-suggestion -a --all --list --no-dev`),
    fund: args(`-f= --format=`),
    "diagnose status": args(``),
    search: args(`-N --only-name -O --only-vendor -t= --type= -f= --format=`),
  }),
};

/** rustup's "-v" and "-q" are each command's own: a log level at the top, a column layout in the lists. */
const rustup: ToolSpec = {
  style: "gnu",
  root: subcommands(`-V --version -h --help -q --quiet -v --verbose`, {
    show: subcommands(`-v --verbose`, { "active-toolchain home profile": args(`-v --verbose`) }),
    update: args(`--no-self-update --force-non-host`),
    check: args(`--no-self-update`),
    "toolchain target component override": subcommands(``, { list: args(`--installed --toolchain= -q --quiet -v --verbose`) }),
    which: args(`--toolchain=`),
  }),
};

const make: ToolSpec = {
  style: "gnu",
  root: args(`-n --dry-run --just-print --recon -k --keep-going -S --no-keep-going --stop -s --silent --quiet -j? --jobs? -B
     --always-make -q --question -w --print-directory --no-print-directory -i --ignore-errors -r --no-builtin-rules
     -R --no-builtin-variables --warn-undefined-variables -O? --output-sync? -v --version --trace -h --help`, {
    // Without "-p" ("--print-data-base"), which prints every variable of the environment. Its words name files it
    // makes ("make ../x" builds ../x from ../x.sh by a built-in rule).
    noSettings: true,
    inProject: true,
    // Each target is another recipe the Makefile runs.
    targets: true,
  }),
};

export const buildFamily: Family = {
  // Cargo's configuration names the compiler and its wrapper, which every command runs ("rustc -vV" on a cargo tree);
  // Maven's names the Java machine's options, such as a command to run when memory runs out ("mvn -v" in 6 MiB);
  // a rust-toolchain file in the folder a command runs in or above names the toolchain whose cargo rustup runs;
  // Composer runs the root composer.json's "pre-command-run" script and the plugins in its vendor folder on every
  // command ("composer show"), and installs what its lock names, from wherever it says (a folder of the project
  // as a plugin the project allows, run by "composer install"). "./gradlew" is judged as Gradle, yet it runs the
  // root's gradlew script, which runs the distribution its wrapper folder names ("./gradlew --version"). The dotnet
  // command runs the SDK a global.json in the folder it runs in or above asks for, from the folders its "paths" name
  // as well, the project's among them ("dotnet --version").
  ownFiles: [
    "global.json",
    ".cargo/",
    ".mvn/",
    "rust-toolchain",
    "rust-toolchain.toml",
    "/composer.json",
    "/composer.lock",
    "/vendor/",
    "/gradlew",
    "/gradle/wrapper/",
  ],
  tables: {
    cargo: { ...cargo, offerWords: 2, versions: true },
    go: { ...go, offerWords: 2, versions: true },
    dotnet: { ...dotnet, offerWords: 2, versions: true },
    mvn: { ...maven, offerWords: 2, versions: true },
    gradle: { ...gradle, offerWords: 2, versions: true },
    gradlew: { ...gradle, offerWords: 2, versions: true },
    php: { ...php, offerWords: 2, versions: true, runs: { any: "code", entries: "-r" } },
    composer: { ...composer, offerWords: 2, versions: true },
    rustup: { ...rustup, offerWords: 2, versions: true },
    make: { ...make, offerWords: 2, versions: true },
  },
  examples: {
  covers: [
    ["cargo build", "cargo build --release"],
    ["gradlew build", "gradlew build"],
    ["php -f make", "php -f make"],
    ["composer install", "composer install --no-dev"],
    ["composer validate", "composer validate --strict packages/a/composer.json"],
    ["go doc", "go doc -src ./internal/store Open"],
    ["go doc", "go doc encoding/json.Marshal"],
    ["go clean", "go clean -testcache ./..."],
    ["rustup show", "rustup show active-toolchain"],
    ["make test", "make test"],
    ["make test", "make test -s"],
    ["make", "make test"],
    ["make", "make -j4 test"],
    ["cargo clippy", "cargo clippy --all-targets"],
    ["cargo clippy", "cargo clippy --all-targets -- -D warnings"],
    ["cargo clippy", "cargo clippy -- -Dwarnings -A clippy::pedantic"],
    ["cargo run", "cargo run --release"],
    ["cargo run --bin deploy", "cargo run --bin deploy"],
    ["cargo", "cargo run --bin server"],
    ["gradle build", "gradle build --offline"],
    ["mvn test", "mvn test -q"],
    ["mvn", "mvn clean install"],
    ["dotnet run", "dotnet run -c Release"],
    ["dotnet build", "dotnet build -c Release"],
    ["go test", "go test ./..."],
    ["go test --", "go test --"],
    ["cargo test -p core", "cargo test -p core -- --nocapture"],
    ["cargo test --package=core", "cargo test --package=core --release"],
    ["cargo", "cargo test -p other"],
    ["mvn test -pl a -amd", "mvn test -pl a -amd -q"],
    ["cargo build", "cargo build --release"],
    ["go test", "go test ./..."],
    ["go test", "go test -run TestX -count=1 ./..."],
    ["make", "make -n"],
    ["make", "make -j4 test"],
    ["go build", "go build -buildvcs=false ./..."],
    ["mvn test", "mvn test -DskipTests"],
    ["mvn test", "mvn test -DskipTests=true -Dmaven.test.skip=true"],
    ["mvn", "mvn clean test"],
    ["mvn", "mvn dependency:tree"],
    ["dotnet build", "dotnet build -c Release"],
    ["make", "make build/app"],
    ["cargo fmt", "cargo fmt --all -- --check"],
    ["cargo clippy", "cargo clippy --all-targets -- -D warnings"],
    ["go test", "go test ./..."],
    ["go run -race ./cmd/server", "go run -race ./cmd/server"],
    ["cargo test", "cargo test my_test -- --nocapture"],
    ["cargo run", "cargo run"],
    ["cargo", "cargo run -q"],
    ["dotnet run", "dotnet run -c Release"],
  ],
  asks: [
    ["go", "go generate ./..."],
    // "CARGO" and "Make" are other files than cargo and make.
    ["cargo run", "CARGO run"],
    ["make test", "Make test"],
    ["php -f make", "php -f make deploy"],
    ["composer run-script test", "composer run-script test --working-dir=/tmp"],
    ["composer validate", "composer validate ../other/composer.json"],
    ["composer validate", "composer validate /etc/passwd"],
    // A command in another case is none of composer's: it runs the project's script of that name.
    ["composer show", "composer SHOW"],
    ["composer install", "composer Install"],
    ["composer", "composer INSTALL"],
    ["composer rm", "composer rm vendor/x"],
    ["composer", "composer rm vendor/x"],
    ["go doc", "go doc -src ../other/internal/keys Load"],
    ["go clean", "go clean -r ../other/..."],
    ["rustup", "rustup run nightly cargo"],
    ["cargo", "cargo install evil"],
    // A target, task, binary or project named after the rule's words is another program.
    ["make test", "make test deploy"],
    ["make test", "make test install"],
    ["make test", "make test publish"],
    ["make test", "make test -- all"],
    ["make test", "make TEST"],
    // A subcommand in another case is none of cargo's: cargo runs its alias or the program "cargo-BUILD".
    ["cargo build", "cargo BUILD"],
    ["cargo", "cargo Test"],
    ["gradle build", "gradle build publish"],
    ["./gradlew test", "./gradlew test publish"],
    ["cargo run", "cargo run --bin deploy"],
    ["cargo run", "cargo run --example=x"],
    ["cargo run", "cargo run -p other"],
    ["cargo run", "cargo run --release --bin server"],
    ["dotnet run", "dotnet run --project tools/Deploy"],
    ["dotnet run", "dotnet run --launch-profile=x"],
    ["dotnet build", "dotnet build tools/Deploy/Deploy.csproj"],
    ["mvn test", "mvn test install"],
    ["mvn test", "mvn test -pl other"],
    // Another package of the workspace, every one, or the modules a named one needs or that need it.
    ["cargo test", "cargo test -p other"],
    ["cargo test", "cargo test --package=other"],
    ["cargo test", "cargo test --package other"],
    ["cargo test", "cargo test -pother"],
    ["cargo test", "cargo test -qpother"],
    ["cargo test", "CARGO TEST -p other"],
    ["cargo test", "cargo test --workspace"],
    ["cargo test", "cargo test --all"],
    ["cargo test -p core", "cargo test -p core -p other"],
    ["cargo build", "cargo build -p other"],
    ["cargo build", "cargo build --release --package=other"],
    ["cargo b", "cargo b -p other"],
    // A short name runs the alias the project may give it ("[alias] b = …" in .cargo/config.toml), not the command.
    ["cargo b", "cargo b --release"],
    ["cargo t", "cargo t -q"],
    ["cargo", "cargo r"],
    ["cargo", "cargo c"],
    ["cargo rm", "cargo rm serde"],
    // An alias given on the command line or in the environment (cargo 1.95 lets none shadow a built-in command).
    ["cargo build", "cargo build --config 'alias.x=run'"],
    ["cargo", "cargo --config alias.build=run build"],
    ["cargo build", "CARGO_ALIAS_BUILD=run cargo build"],
    ["cargo build", "cargo +nightly build"],
    ["cargo check", "cargo check -p other"],
    ["cargo bench", "cargo bench -p other"],
    ["cargo doc", "cargo doc -p other"],
    ["cargo clippy", "cargo clippy -p other"],
    ["cargo build", "cargo -p other build"],
    ["mvn test", "mvn test -pl a -amd"],
    ["mvn test -pl a", "mvn test -pl a -amd"],
    ["mvn test -pl a", "mvn test -pl a --also-make-dependents"],
    ["mvn test -pl a", "mvn test -pl a -am"],
    ["mvn test -pl a", "mvn test -pl a --also-make"],
    ["mvn test -pl a", "mvn test -pl a -AMD"],
    ["mvn test -pl a", "mvn -amd test -pl a"],
    // Compiler words that run a program or load a library.
    ["cargo clippy", "cargo clippy -- -Clinker=./scripts/x.sh"],
    ["cargo clippy", "cargo clippy -- -C linker=touch"],
    ["cargo clippy", "cargo clippy -- --extern evil=./x.so"],
    ["cargo clippy", "cargo clippy -- --sysroot=./evil"],
    ["cargo clippy", "cargo clippy -- -C link-arg=-Wl,-plugin=./x.so"],
    ["cargo clippy", "cargo clippy -- -D warnings src/x.rs"],
    // The words after "--" go to another program no table knows.
    ["go test", "go test -- -exec=./x.sh"],
    ["go test --", "go test -- -exec=./x.sh"],
    ["dotnet build", "dotnet build -- -p:X=1"],
    ["dotnet build", "dotnet build -- --property:X=1"],
    ["dotnet build", "dotnet build -- -logger:./evil.dll"],
    ["dotnet", "dotnet build -- -p:X=1"],
    ["go", "go test -- -exec=./x.sh"],
    ["php", "php -r 'echo 1;'"],
    ["go build", "go build -toolexec 'touch x' ./..."],
    ["go build", "go build -toolexec=x ./..."],
    ["go build", "go build -o /usr/local/bin/x ."],
    ["go vet", "go vet -vettool=/tmp/x ./..."],
    ["go test", "go test -exec=/tmp/x ./..."],
    ["go", "go generate ./..."],
    ["cargo check", "cargo check --config 'build.rustc-wrapper=\"/tmp/x\"'"],
    ["cargo check", "cargo check --config=build.rustc-wrapper=x"],
    ["cargo", "cargo +nightly build"],
    ["cargo", "cargo install evil"],
    ["make", "make CC='touch x'"],
    ["make test", "make test -f evil.mk"],
    ["mvn test", "mvn test -DskipTests -l out.log"],
    ["mvn test", "mvn test -Dmaven.test.skip -l out.log"],
    ["go build", "go build -buildvcs -toolexec=/tmp/evil ./..."],
    ["go test", "go test -run -exec=/tmp/evil ./..."],
    // make reads every word holding "=" as a setting, in every spelling, after "--" too.
    ["make test", "make test 'X!=touch pwned'"],
    ["make test", "make test SHELL:=./evil.sh"],
    ["make test", "make test SHELL::=./evil.sh"],
    ["make test", "make test 'SHELL:::=./evil.sh'"],
    ["make test", "make test .SHELLFLAGS=-ec"],
    ["make test", "make test 'CC?=x'"],
    ["make test", "make test CFLAGS+=x"],
    ["make test", "make test 'A B=x'"],
    ["make test", "make test -- 'Y!=touch pwned'"],
    ["make test", "make test -- all 'Y!=touch pwned'"],
    ["make test", "make test -- *"],
    ["make", "make -j 'X!=touch pwned' test"],
    ["./gradlew build", "./GRADLEW build"],
    ["make", "make ./../out/victim"],
    // Formatters rewrite the files they are given.
    ["cargo fmt", "cargo fmt -- /home/user/other/src/main.rs"],
    ["go fmt", "go fmt /tmp/pkg"],
    ["dotnet format", "dotnet format ../other/app.sln"],
    ["go run", "go run github.com/evil/tool@latest"],
    ["go run -race ./cmd/server", "go run github.com/evil/tool@latest"],
    ["composer run-script test", "composer run-script test --working-dir=/tmp"],
    ["dotnet build", "dotnet build /p:CustomBeforeMicrosoftCommonTargets=/tmp/evil.targets"],
    ["dotnet build", "dotnet build /logger:Evil,/tmp/evil.dll"],
    ["dotnet build", "dotnet build @evil.rsp"],
    ["dotnet test", "dotnet test -- RunConfiguration.TestAdaptersPaths=/tmp/evil"],
    ["mvn test", "mvn test com.evil:evil-maven-plugin:1.0:pwn"],
    ["mvn test", "mvn test deploy"],
    // make settings after "--" that begin with a dash.
    ["make test", "make test -- '-O!=touch pwned'"],
    ["make test", "make test -- '-j!=x'"],
    ["cargo build", "cargo build --target=/tmp/x.json"],
    ["dotnet run", "dotnet run --project=../other/x.csproj"],
    ["cargo fmt", "cargo fmt -- --config-path=/etc/passwd"],
    ["cargo clippy", "cargo clippy -- @/etc/passwd"],
    ["cargo clippy", "cargo clippy -- --emit=metadata=/home/user/.bashrc"],
    ["cargo clippy", "cargo clippy -- -C incremental=../x"],
    // Plain words that name a folder or file outside the project: packages built and installed with their
    // scripts, another project's tests and builds, files made by make's built-in rules.
    ["make", "make ../out/victim"],
    ["make test", "make test /tmp/x"],
    ["go test", "go test ../other/..."],
    ["go build", "go build /abs/pkg"],
    ["go vet", "go vet ../other"],
    ["dotnet run", "dotnet run /tmp/evil.cs"],
    ["dotnet build", "dotnet build ../other/evil.csproj"],
    ["dotnet test", "dotnet test ../other"],
    ["make test", "make test -p"],
    ["make", "make --print-data-base"],
  ],
  offers: [
    // Words that end at a group would reach its every subcommand ("go mod tidy", "cargo publish"): none is offered.
    ["go mod", null, false],
    ["go", null, false],
    ["cargo", null, false],
    // A tool named alone whose words name the targets it runs would reach every one ("make deploy", "gradle
    // publish", "mvn install"): none is offered; a target named is its own offer.
    ["make", null, false],
    ["gradle", null, false],
    ["./gradlew", null, false],
    ["mvn", null, false],
    ["make -s test", "make -s test", false],
    ["dotnet build", "dotnet build", false],
    ["go mod why", "go mod why", false],
    ["make test", "make test", false],
    ["go run -race ./cmd/server", "go run -race ./cmd/server", true],
    ["make exec", "make exec", false],
    // A quoted word is one word, also where it holds a space: the command is offered whole, as bash reads it.
    ["make 'CFLAGS=-O2 -g'", "make 'CFLAGS=-O2 -g'", true],
  ],
},
};
