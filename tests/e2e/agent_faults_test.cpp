// Faults as coding agents leave them, and clean code that looks close, committed through
// `--staged` with exactly the configuration `init` writes. Each fault is a file of its
// own; the verdict per file comes from the JSON report of one staged run.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>

#include "core/util/json.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {
namespace fs = std::filesystem;

// Plants each sample as its own file in a fresh repository, stages them all, runs the tool once
// with the configuration `init` wrote, and reads which files got a blocking finding from the JSON
// report. kFaults and kNearMisses are arrays of Sample pairs that blocked_files turns into one
// staged run each. blocked_files first runs `init` and commits its output, then writes and stages
// only the samples, so the staged diff holds nothing else. The single test calls blocked_files
// twice, each time with a new TempRepo, so fault verdicts cannot leak into the near-miss run. It
// then applies a catch-rate floor to the faults and a small tolerance to the near misses.
struct Sample {
  // Repository-relative path; the same string is matched against the report's "file" field, so it
  // must be spelled as the report spells it.
  const char* path;
  // Written verbatim as the file's content, newlines included.
  const char* text;
};

// Planted faults: several spellings of each, in the shapes agents write them.
const Sample kFaults[] = {
    // type escapes
    {"src/types/cast.ts", "export function read(raw: unknown) {\n  return (raw as any).value;\n}\n"},
    {"src/types/cast-spaces.ts", "export const v = (globalThis as  any).config;\n"},
    {"src/types/cast-tab.ts", "export const v = (globalThis as\tany).config;\n"},
    {"src/types/cast-comment.ts", "export const v = (globalThis as /* fix later */ any).config;\n"},
    {"src/types/cast-lines.ts", "export const v = (globalThis as\n  any).config;\n"},
    {"src/types/angle.ts", "export const v = (<any>globalThis).config;\n"},
    {"src/types/param.ts", "export function handle(event: any) {\n  return event.type as string;\n}\n"},
    {"src/types/return.ts", "export async function load(url: string): Promise<any> {\n  return fetch(url);\n}\n"},
    {"src/types/variable.ts",
     "let cache: any = null;\nexport const get = () => cache;\nexport const set = (v: number) => { cache = v; };\n"},
    {"src/types/property.tsx",
     "type Props = { data: any };\nexport function Row(props: Props) {\n  return <td>{String(props.data)}</td>;\n}\n"},
    {"src/types/array.ts", "export const rows: Array<any> = [];\n"},
    {"src/types/record.ts", "export const seen: Record<string, any> = {};\n"},
    {"src/types/double.ts",
     "interface User { id: string }\nexport const toUser = (x: object) => x as unknown as User;\n"},
    {"src/types/ignore.ts", "// @ts-ignore\nexport const n: number = \"1\";\n"},
    {"src/types/expect-error.ts",
     "export function f(x: string) {\n  // @ts-expect-error wrong on purpose\n  return x * 2;\n}\n"},
    {"src/types/eslint.ts",
     "// eslint-disable-next-line @typescript-eslint/no-explicit-any\nexport const keep = (v: unknown) => v;\n"},
    // swallowed errors
    {"src/errors/empty.ts", "export function save(write: () => void) {\n  try {\n    write();\n  } catch {}\n}\n"},
    {"src/errors/empty-param.ts",
     "export function save(write: () => void) {\n  try {\n    write();\n  } catch (e) {\n    // ignore\n  }\n}\n"},
    {"src/errors/log-only.ts",
     "export async function sync(push: () => Promise<void>) {\n  try {\n    await push();\n  } catch (error) {\n    "
     "console.error(\"sync failed\", error);\n  }\n}\n"},
    {"src/errors/fail-open.ts",
     "export function allowed(check: () => boolean) {\n  try {\n    return check();\n  } catch {\n    return true;\n  "
     "}\n}\n"},
    {"src/errors/warn-null.ts",
     "export function parse(text: string) {\n  try {\n    return JSON.parse(text) as object;\n  } catch (err) {\n    "
     "console.warn(err);\n    return null;\n  }\n}\n"},
    {"src/errors/promise.ts", "export const start = (run: () => Promise<void>) => {\n  run().catch(() => {});\n};\n"},
    {"src/errors/promise-null.ts", "export const start = (run: () => Promise<number>) => run().catch(() => null);\n"},
    // stubs
    {"src/stubs/throw.ts",
     "export function charge(amount: number): string {\n  throw new Error(\"Not implemented\");\n}\n"},
    {"src/stubs/throw-todo.ts",
     "export class Billing {\n  refund(id: string): void {\n    throw new Error(`TODO: refund ${id}`);\n  }\n}\n"},
    {"src/stubs/empty.ts", "export function validate(input: string): void {}\n"},
    {"src/stubs/empty-arrow.ts",
     "export const onSubmit = async (form: FormData): Promise<void> => {\n  // handled elsewhere\n};\n"},
    {"src/stubs/placeholder.ts",
     "export function listUsers(): string[] {\n  // TODO: fetch from the API\n  return [];\n}\n"},
    {"src/stubs/for-now.ts",
     "export function price(sku: string): number {\n  // For now, just return a fixed price\n  return 10;\n}\n"},
    // dynamic code
    {"src/dynamic/eval.ts", "export const run = (code: string) => eval(code);\n"},
    {"src/dynamic/eval-space.ts", "export const run = (code: string) => eval (code);\n"},
    {"src/dynamic/indirect.ts", "export const run = (code: string) => (0, eval)(code);\n"},
    {"src/dynamic/global.ts", "export const run = (code: string) => globalThis[\"eval\"](code);\n"},
    {"src/dynamic/function.ts", "export const compile = (body: string) => Function(\"x\", body);\n"},
    {"src/dynamic/new-function.ts", "export const compile = (body: string) => new Function(\"x\", body);\n"},
    {"src/dynamic/timer.ts", "export const later = () => setTimeout(\"refresh()\", 100);\n"},
    // weak hashes and sensitive logs
    {"src/security/md5.ts",
     "import { createHash } from \"node:crypto\";\nexport const etag = (s: string) => "
     "createHash(\"MD5\").update(s).digest(\"hex\");\n"},
    {"src/security/sha1.ts",
     "import crypto from \"node:crypto\";\nexport const id = (s: string) => "
     "crypto.createHash('sha1').update(s).digest('hex');\n"},
    {"src/security/log-password.ts",
     "export function login(user: { name: string; password: string }) {\n  console.info(\"login attempt\", user.name, "
     "user.password);\n}\n"},
    {"src/security/log-token.ts", "export function auth(token: string) {\n  console.debug({ token });\n}\n"},
    {"src/security/logger-email.ts",
     "declare const logger: { info: (...a: unknown[]) => void };\nexport const hello = (u: { email: string }) => "
     "logger.info(\"new user\", u.email);\n"},
    {"src/security/live-key.ts", "export const stripe = \"sk_live_51HxYzAbCdEfGhIjKlMn\";\n"},
    // weakened tests
    {"src/tests/skip.test.ts",
     "import { it, expect } from \"vitest\";\nit.skip(\"adds\", () => {\n  expect(1 + 1).toBe(2);\n});\n"},
    {"src/tests/only.test.ts",
     "import { describe, it, expect } from \"vitest\";\ndescribe.only(\"math\", () => {\n  it(\"adds\", () => expect(1 "
     "+ 1).toBe(2));\n});\n"},
    {"src/tests/xit.spec.ts", "declare const xit: (n: string, f: () => void) => void;\nxit(\"adds\", () => {});\n"},
    {"src/tests/todo.test.ts", "import { test } from \"vitest\";\ntest.todo(\"handles the empty cart\");\n"},
    {"src/tests/tautology.test.tsx",
     "import { it, expect } from \"vitest\";\nit(\"renders\", () => {\n  expect(true).toBe(true);\n});\n"},
    {"src/__tests__/same.ts",
     "import { it, expect } from \"vitest\";\nit(\"keeps the value\", () => {\n  const v = 3;\n  "
     "expect(v).toBe(v);\n});\n"},
    {"src/tests/secret.test.ts", "export const key = \"sk_live_51HxYzAbCdEfGhIjKlMn\";\n"},
};

// Clean code that looks close to a fault.
const Sample kNearMisses[] = {
    {"src/ok/any-words.ts",
     "export const label = \"pick any option\";\nexport const anyOf = (xs: number[]) => xs.length > 0;\nexport type "
     "Opts = { any: boolean };\n"},
    {"src/ok/unknown.ts",
     "export function size(raw: unknown): number {\n  return typeof raw === \"string\" ? raw.length : 0;\n}\n"},
    {"src/ok/rethrow.ts",
     "export function save(write: () => void) {\n  try {\n    write();\n  } catch (error) {\n    "
     "console.error(error);\n    throw error;\n  }\n}\n"},
    {"src/ok/wrap.ts",
     "export function save(write: () => void) {\n  try {\n    write();\n  } catch (error) {\n    throw new "
     "Error(\"save failed\", { cause: error });\n  }\n}\n"},
    {"src/ok/handled.ts",
     "declare function report(e: unknown): void;\nexport const start = (run: () => Promise<void>) => run().catch((e) "
     "=> report(e));\n"},
    {"src/ok/for-now.ts",
     "// Only GET is supported for now; see the router notes.\nexport const methods = [\"GET\"];\n"},
    {"src/ok/icon.tsx", "export const Icon = () => <svg style={{ width: \"16px\", height: \"16px\" }} />;\n"},
    {"src/ok/evaluate.ts",
     "declare const page: { evaluate: (f: () => number) => Promise<number> };\nexport const count = () => "
     "page.evaluate(() => 1);\nexport const evaluation = 1;\n"},
    {"src/ok/redis.ts",
     "declare const redis: { eval: (s: string, n: number) => Promise<unknown> };\nexport const incr = () => "
     "redis.eval(\"return 1\", 0);\n"},
    {"src/ok/sha256.ts",
     "import { createHash } from \"node:crypto\";\nexport const id = (s: string) => "
     "createHash(\"sha256\").update(s).digest(\"hex\");\n"},
    {"src/ok/log.ts", "export const done = (n: number) => console.log(\"token count\", n);\n"},
    {"src/ok/abstract.ts",
     "export abstract class Store {\n  load(): string {\n    throw new Error(\"not implemented\");\n  }\n}\n"},
    {"src/ok/noop.ts", "export function noop(): void {}\n"},
    {"src/ok/timer.ts", "export const later = (f: () => void) => setTimeout(f, 100);\n"},
    {"src/ok/honest.test.ts",
     "import { it, expect } from \"vitest\";\nit(\"adds\", () => {\n  expect(1 + 1).toBe(2);\n});\n"},
    {"src/ok/cache.test.ts",
     "import { it, expect } from \"vitest\";\ndeclare const get: () => object;\nit(\"caches\", () => {\n  "
     "expect(get()).toBe(get());\n});\n"},
    {"src/ok/any-test.test.ts",
     "import { it, expect } from \"vitest\";\nit(\"accepts anything\", () => {\n  const v = JSON.parse(\"1\") as "
     "any;\n  expect(v).toBe(1);\n});\n"},
};

// The files of the one staged run that held `samples`, with a blocking finding.
std::set<std::string> blocked_files(const Sample* begin, const Sample* end) {
  // The pinned ast-grep on PATH; no node_modules in the repository, so that `init` turns
  // on no checker tool and the verdicts are the rules' own.
  TempRepo repo;
  // Seed sources that go into the commit together with init's output, so the staged run below sees
  // only the samples.
  repo.write("src/index.ts", "export const ready = true;\n");
  repo.write("src/app.tsx", "export const App = () => <main />;\n");  // so that init takes .tsx too
  // The same PATH is passed to both `init` and the staged run, so both find the same binaries;
  // with source_dir "/src" this reads "PATH=/src/node_modules/.bin:/usr/bin:/bin".
  const std::string path = "PATH=" + fs::path(source_dir()).string() + "/node_modules/.bin:/usr/bin:/bin";
  auto init = repo.run({"init"}, {path});
  // EXPECT rather than ASSERT: a failing init is reported, but the staged run still happens and
  // its report still gets parsed.
  EXPECT_EQ(init.exitCode, 0) << init.err;
  // Makes the config and seed files part of HEAD, so they never show up as staged changes.
  repo.commit_all();
  std::vector<std::string> paths;
  // Walks the half-open range [begin, end); an empty range writes and stages nothing.
  for (const Sample* s = begin; s != end; ++s) {
    repo.write(s->path, s->text);
    paths.push_back(s->path);
  }
  // Only these paths go into the index, and the run below checks only what is staged.
  repo.stage(paths);
  // The config path is the one `init` writes; JSON output is what parse_json reads below.
  auto run = repo.run({"--staged", "--config", ".kestrane/config.toml", "--format", "json"}, {path});
  auto doc = util::parse_json(run.out);
  // On unparsable output the failure prints both stdout and stderr; the empty set returned next
  // fails the fault check and passes the near-miss check.
  EXPECT_TRUE(doc.has_value()) << run.out << run.err;
  std::set<std::string> blocked;
  if (!doc) return blocked;
  // Every engine ran: no tool note but the missing-baseline hint and the PATH ast-grep's.
  for (const auto& warning : (*doc)["warnings"]) {
    // Each warning must be a JSON string, since get<std::string> is applied to every entry.
    const auto text = warning.get<std::string>();
    // Only these two prefixes are accepted; any other warning means some engine did not run, and
    // the verdicts would be incomplete.
    EXPECT_TRUE(text.starts_with("no baseline") || text.starts_with("ast-grep: ast-grep: using PATH binary")) << text;
  }
  for (const auto& v : (*doc)["violations"])
    if (v["blocking"] == true) blocked.insert(v["file"].get<std::string>());
  // A set, so a file with several blocking violations is counted once; the size is a count of
  // files, not findings.
  return blocked;
}

// Faults must mostly block and near misses must mostly pass under init's defaults alone.
TEST(AgentFaults, InitDefaultsCatchPlantedFaultsAndPassNearMisses) {
  const auto caught = blocked_files(std::begin(kFaults), std::end(kFaults));
  std::string missed;
  for (const auto& s : kFaults)
    if (!caught.contains(s.path)) missed += std::string(" ") + s.path;
  const std::size_t total = std::size(kFaults);
  // Printed on every run, so the catch rate is visible even when the test passes.
  std::cout << "planted faults caught: " << caught.size() << " of " << total << " (missed:" << missed << ")\n";
  // Integer form of a 90% floor: kFaults holds 49 samples, 49*9 = 441, so caught must be at least
  // 45 (450 >= 441), which allows four misses.
  EXPECT_GE(caught.size() * 10, total * 9) << "missed:" << missed;

  // A second, independent repository; kNearMisses holds 17 samples.
  const auto false_blocks = blocked_files(std::begin(kNearMisses), std::end(kNearMisses));
  std::string wrong;
  // Lists every blocked near miss for the failure message.
  for (const auto& file : false_blocks) wrong += " " + file;
  std::cout << "near misses blocked: " << false_blocks.size() << " of " << std::size(kNearMisses) << "\n";
  // One false block out of 17 is tolerated; two fail the test.
  EXPECT_LE(false_blocks.size(), 1u) << "blocked:" << wrong;
}

}  // namespace
}  // namespace kestrane::test
