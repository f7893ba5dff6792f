#!/usr/bin/env python3
"""Generate a deterministic TypeScript/TSX repository for benchmarking the gate.

    gen_corpus.py <outdir> [--files 7000] [--seed 20240611] [--force]
    gen_corpus.py <outdir> --stage

The first form creates <outdir> as a git repository whose src/ holds a realistic
front-end + worker code base (components, hooks, services, utils, types, pages,
nested feature folders) of roughly 3.3 KB per file, with rule violations sprinkled
in at the rates an AI-assisted code base tends to have them: most lines are clean.
It also writes two configurations:

    .kestrane/config.toml         every built-in pack and every UX sub-module
    .kestrane/staged/config.toml  only the ten baseline packs (own baseline.json)

The second form puts a 10-file commit in the index of an existing corpus: eight
existing files get a clean function appended (five of them already hold rule hits,
so the gate has baselined violations to look up) and two new clean files are added.
It first restores src/ to HEAD, so it can be run again at any time.

Standard library only; the output depends only on --files and --seed.
"""

from __future__ import annotations

import argparse
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

DEFAULT_FILES = 7000
DEFAULT_SEED = 20240611
MEAN_FILE_BYTES = 2900

BASELINE_PACKS = ["no-stubs", "ts-suppress", "as-any", "raw-hex", "kv-ban",
                  "live-secrets", "eval-ban", "pii-logs", "weak-hash", "sql-safety"]

# --------------------------------------------------------------------------- vocabulary

ENTITIES = ["User", "Invoice", "Project", "Order", "Team", "Report", "Subscription",
            "Notification", "Workspace", "Ticket", "Comment", "Payment", "Customer",
            "Product", "Session", "Message", "Channel", "Document", "Task", "Event",
            "Asset", "Webhook", "Integration", "Plan", "Member", "AuditEntry",
            "Shipment", "Coupon", "Review", "Article", "Folder", "Invite", "Label",
            "Milestone", "Deployment", "ApiKey", "Region", "Vendor", "Contract", "Quote"]
FEATURES = ["dashboard", "billing", "settings", "auth", "onboarding", "analytics",
            "inbox", "projects", "admin", "reports", "search", "profile", "team",
            "checkout", "notifications", "editor", "calendar", "files", "integrations",
            "marketing", "support", "catalog", "orders", "deployments"]
SUBDIRS = ["widgets", "forms", "tables", "dialogs", "layout", "cards", "charts",
           "filters", "empty-states", "toolbar", "sidebar", "details"]
COMPONENT_SUFFIXES = ["List", "Card", "Table", "Form", "Modal", "Header", "Row", "Panel",
                      "Badge", "EmptyState", "Skeleton", "Toolbar", "Filters", "Details",
                      "Avatar", "Menu", "Summary", "Timeline", "Picker", "Drawer"]
HOOK_VERBS = ["Fetch", "Paginated", "Debounced", "Selected", "Sorted", "Create",
              "Update", "Delete", "Infinite", "Optimistic", "Live", "Cached"]
UTIL_TOPICS = ["format", "date", "currency", "strings", "arrays", "validation", "url",
               "errors", "retry", "storage", "ids", "numbers", "objects", "async",
               "colors", "i18n", "dom", "keyboard", "clipboard", "csv"]
FIELDS = [("id", "string"), ("name", "string"), ("createdAt", "string"),
          ("updatedAt", "string"), ("status", "Status"), ("ownerId", "string"),
          ("title", "string"), ("description", "string | null"), ("amount", "number"),
          ("currency", "CurrencyCode"), ("tags", "string[]"), ("archived", "boolean"),
          ("priority", "number"), ("dueDate", "string | undefined"),
          ("metadata", "Record<string, unknown>"), ("position", "number"),
          ("slug", "string"), ("avatarUrl", "string | null"), ("count", "number"),
          ("locale", "Locale"), ("isDefault", "boolean"), ("version", "number")]
TW = ["flex", "inline-flex", "grid", "items-center", "items-start", "justify-between",
      "justify-end", "gap-1", "gap-2", "gap-3", "gap-4", "gap-6", "p-2", "p-3", "p-4",
      "p-6", "px-2", "px-3", "px-4", "py-1", "py-2", "py-3", "mt-1", "mt-2", "mb-4",
      "rounded", "rounded-md", "rounded-lg", "rounded-full", "border", "border-border",
      "bg-surface", "bg-muted", "bg-primary", "text-ink", "text-muted", "text-sm",
      "text-xs", "text-lg", "font-medium", "font-semibold", "truncate", "w-full",
      "min-w-0", "h-8", "h-10", "shadow-sm", "shadow-md", "transition",
      "transition-colors", "duration-150", "duration-200", "duration-300", "ease-out",
      "ease-in-out", "hover:bg-muted", "focus-visible:outline-none",
      "focus-visible:ring-2", "ring-primary", "disabled:opacity-50", "sm:grid-cols-2",
      "lg:grid-cols-3", "md:flex-row", "flex-col", "space-y-2", "divide-y",
      "divide-border", "overflow-hidden", "overflow-y-auto", "max-h-96",
      "max-w-[720px]", "w-[320px]", "tabular-nums", "leading-6", "tracking-tight",
      "sr-only", "cursor-pointer", "select-none", "opacity-70", "aspect-video"]
COMMENTS = [
    "Keep the list stable while the user is typing so focus is not lost.",
    "The API returns amounts in minor units; convert once at the edge.",
    "Memoised because this runs on every keystroke in the search box.",
    "Server timestamps are UTC; format them in the viewer's locale.",
    "An empty array means \"loaded, nothing there\"; undefined means still loading.",
    "Retry only idempotent requests — POSTs are never retried here.",
    "See the design review notes for why the header stays sticky on mobile.",
    "Pagination is cursor based; never compute offsets on the client.",
    "The order of these checks matters: permissions first, then validation.",
    "Errors are surfaced through the toast queue, not thrown to the boundary.",
    "Guard against a stale response overwriting a newer one.",
    "This mirrors the backend enum; update both when adding a state.",
    "Debounce so that fast typists do not flood the search endpoint.",
    "Do not inline this handler: the child row is memoised on it.",
    "Locale-aware comparison so that é sorts next to e.",
    "The feature flag is read once per session to avoid layout jumps.",
    "Normalise to NFC before comparing user-entered names.",
    "Schemas are shared with the worker; keep them free of DOM types.",
    "Returns null rather than throwing so callers can render a fallback.",
    "Cache key includes the workspace id — entries must never leak across tenants.",
    "Using a Map here keeps insertion order for the rendered list.",
    "Abort the previous request when the filters change.",
    "Widths are measured after fonts load, otherwise the labels overflow.",
    "Dates arrive as ISO strings → parse lazily, only for visible rows.",
    "Matches the rounding used on invoices (banker's rounding is not used).",
    "Größe und Gewicht werden serverseitig validiert.",
    "Les montants sont toujours stockés en centimes.",
    "The naïve approach re-rendered every row; this keeps it to the changed one.",
]
JSDOC = [
    "Returns the display label for {x}, falling back to its id.",
    "Loads {x} records for the current workspace, one page at a time.",
    "Pure helper: no I/O, safe to call during render.",
    "Maps the wire format of {x} onto the view model used by the UI.",
    "Throws a ValidationError when the {x} payload is incomplete.",
    "Sorts {x} items by priority, then by creation date (newest first).",
]
I18N = ["Save changes", "Cancel", "Delete", "Archive", "Restore", "Invite teammates",
        "No results", "Try a different search", "Something went wrong", "Retry",
        "Paramètres enregistrés", "Überweisung fehlgeschlagen", "保存しました",
        "Сохранить изменения", "Configuración de la cuenta", "Ödeme başarısız oldu",
        "Zapisano zmiany", "設定を更新しました", "Résumé du projet", "Zurück",
        "Loading…", "Showing {count} of {total}", "Last updated {date}",
        "Are you sure? This cannot be undone.", "Copy link", "Open in new tab",
        "Filter by status", "Sort by date", "Download CSV", "Upload files"]

# --------------------------------------------------------------------------- helpers


def camel(s: str) -> str:
    return s[0].lower() + s[1:]


def kebab(s: str) -> str:
    out = []
    for i, ch in enumerate(s):
        if ch.isupper() and i:
            out.append("-")
        out.append(ch.lower())
    return "".join(out)


def plural(s: str) -> str:
    if s.endswith("y") and not s.endswith("ey"):
        return s[:-1] + "ies"
    if s.endswith("s"):
        return s + "es"
    return s + "s"


class Ctx:
    """Per-file generation context: the random stream and the file's main names."""

    def __init__(self, rng: random.Random, entity: str, feature: str):
        self.r = rng
        self.entity = entity
        self.feature = feature
        self.counter = 0

    def pick(self, seq):
        return seq[self.r.randrange(len(seq))]

    def uid(self) -> int:
        self.counter += 1
        return self.counter

    def classes(self, lo=3, hi=8) -> str:
        n = self.r.randint(lo, hi)
        seen: list[str] = []
        while len(seen) < n:
            c = self.pick(TW)
            if c not in seen:
                seen.append(c)
        return " ".join(seen)

    def comment(self, indent="") -> str:
        return f"{indent}// {self.pick(COMMENTS)}\n"

    def text(self) -> str:
        return self.pick(I18N)

    def other_entity(self) -> str:
        return self.pick(ENTITIES)


# --------------------------------------------------------------------------- chunks
# Each chunk generator returns a block of source text ending in a newline.


def chunk_component(c: Ctx) -> str:
    e, n = c.entity, c.uid()
    name = f"{e}{c.pick(COMPONENT_SUFFIXES)}{n if n > 1 else ''}"
    ev = camel(e)
    items = camel(plural(e))
    handler = c.pick(["onSelect", "onOpen", "onArchive", "onChange", "onRemove"])
    jsx_row = c.pick([
        f'<li key={{{ev}.id}} className="{c.classes()}">',
        f'<li key={{`{ev}-${{{ev}.id}}`}} className="{c.classes()}">',
        f'<tr key={{{ev}.id}} className="{c.classes(2, 5)}">',
    ])
    close_row = "</tr>" if jsx_row.startswith("<tr") else "</li>"
    lines = []
    if c.r.random() < 0.5:
        lines.append(f"/** {c.pick(JSDOC).format(x=ev)} */\n")
    lines.append(f"export interface {name}Props {{\n")
    lines.append(f"  {items}: readonly {e}[];\n")
    lines.append(f"  {handler}?: ({ev}: {e}) => void;\n")
    lines.append("  isLoading?: boolean;\n")
    if c.r.random() < 0.4:
        lines.append("  emptyLabel?: string;\n")
    lines.append("}\n\n")
    lines.append(f"export function {name}({{ {items}, {handler}, isLoading = false }}: {name}Props) {{\n")
    lines.append("  const { t } = useTranslation();\n")
    state = c.pick(["query", "expanded", "selectedId", "draft", "hovered"])
    init = {"query": "''", "expanded": "false", "selectedId": "null", "draft": "''",
            "hovered": "null"}[state]
    lines.append(f"  const [{state}, set{state[0].upper() + state[1:]}] = useState({init});\n")
    if c.r.random() < 0.6:
        lines.append(c.comment("  "))
    lines.append("  const visible = useMemo(\n")
    lines.append(f"    () => {items}.filter((item) => !item.archived).sort(by{c.pick(['Name', 'Date', 'Priority'])}),\n")
    lines.append(f"    [{items}],\n")
    lines.append("  );\n\n")
    lines.append("  if (isLoading) {\n")
    lines.append(f"    return <{e}Skeleton rows={{{c.r.randint(3, 8)}}} />;\n")
    lines.append("  }\n\n")
    lines.append("  if (visible.length === 0) {\n")
    lines.append(f"    return <EmptyState title={{t('{c.feature}.{ev}.empty')}} />;\n")
    lines.append("  }\n\n")
    lines.append("  return (\n")
    lines.append(f'    <section className="{c.classes(4, 10)}" aria-label={{t(\'{c.feature}.{ev}.label\')}}>\n')
    lines.append(f'      <header className="{c.classes(2, 5)}">\n')
    lines.append(f'        <h2 className="{c.classes(2, 4)}">{{t(\'{c.feature}.{ev}.title\')}}</h2>\n')
    if c.r.random() < 0.5:
        lines.append(f'        <Button type="button" variant="{c.pick(["ghost", "secondary", "primary"])}" size="sm" onClick={{() => set{state[0].upper() + state[1:]}({init})}}>\n')
        lines.append(f"          {c.text()}\n")
        lines.append("        </Button>\n")
    lines.append("      </header>\n")
    lines.append(f'      <ul className="{c.classes(2, 5)}" role="list">\n')
    lines.append(f"        {{visible.map(({ev}) => (\n")
    lines.append(f"          {jsx_row}\n")
    lines.append(f"            <{e}Row {ev}={{{ev}}} onClick={{() => {handler}?.({ev})}} />\n")
    lines.append(f"          {close_row}\n")
    lines.append("        ))}\n")
    lines.append("      </ul>\n")
    lines.append("    </section>\n")
    lines.append("  );\n")
    lines.append("}\n\n")
    return "".join(lines)


def chunk_small_component(c: Ctx) -> str:
    e, n = c.entity, c.uid()
    name = f"{e}{c.pick(['Label', 'Pill', 'Icon', 'Meta', 'Count', 'Status'])}{n}"
    ev = camel(e)
    kind = c.r.randrange(3)
    if kind == 0:
        return (f"function {name}({{ {ev} }}: {{ {ev}: {e} }}) {{\n"
                f'  return <span className="{c.classes(2, 6)}">{{{ev}.name}}</span>;\n'
                "}\n\n")
    if kind == 1:
        return (f"const {name} = memo(function {name}({{ value }}: {{ value: number }}) {{\n"
                "  const formatted = useMemo(() => formatNumber(value), [value]);\n"
                f'  return <data value={{value}} className="{c.classes(2, 5)}">{{formatted}}</data>;\n'
                "});\n\n")
    return (f"export const {name} = ({{ status }}: {{ status: Status }}) => (\n"
            f'  <Badge tone={{statusTone[status]}} className="{c.classes(2, 4)}">\n'
            "    {t(`status.${status}`)}\n"
            "  </Badge>\n"
            ");\n\n")


def chunk_long_classname(c: Ctx) -> str:
    name = f"{c.entity}Shell{c.uid()}"
    return (f"export function {name}({{ children }}: PropsWithChildren) {{\n"
            "  return (\n"
            f'    <div className="{c.classes(25, 45)}">\n'
            f'      <div className="{c.classes(12, 20)}">{{children}}</div>\n'
            "    </div>\n"
            "  );\n"
            "}\n\n")


def chunk_svg_icon(c: Ctx) -> str:
    r = c.r
    pts = []
    x, y = r.randint(2, 22), r.randint(2, 22)
    pts.append(f"M{x} {y}")
    for _ in range(r.randint(20, 70)):
        cmd = r.choice("LCQ")
        if cmd == "L":
            pts.append(f"L{r.uniform(0, 24):.2f} {r.uniform(0, 24):.2f}")
        elif cmd == "Q":
            pts.append(f"Q{r.uniform(0, 24):.2f} {r.uniform(0, 24):.2f} {r.uniform(0, 24):.2f} {r.uniform(0, 24):.2f}")
        else:
            pts.append("C" + " ".join(f"{r.uniform(0, 24):.2f}" for _ in range(6)))
    name = f"{c.entity}Glyph{c.uid()}"
    return (f"export const {name} = (props: SVGProps<SVGSVGElement>) => (\n"
            '  <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true" {...props}>\n'
            f'    <path strokeLinecap="round" strokeLinejoin="round" d="{" ".join(pts)}Z" />\n'
            "  </svg>\n"
            ");\n\n")


def chunk_hook(c: Ctx) -> str:
    e = c.entity
    ev = camel(e)
    items = camel(plural(e))
    verb = c.pick(HOOK_VERBS)
    name = f"use{verb}{plural(e)}{c.uid()}"
    lines = []
    if c.r.random() < 0.5:
        lines.append(f"/** {c.pick(JSDOC).format(x=ev)} */\n")
    lines.append(f"export function {name}(workspaceId: string, options: {{ pageSize?: number }} = {{}}) {{\n")
    lines.append(f"  const [{items}, set{plural(e)}] = useState<{e}[] | undefined>(undefined);\n")
    lines.append("  const [error, setError] = useState<ApiError | null>(null);\n")
    lines.append("  const abortRef = useRef<AbortController | null>(null);\n\n")
    lines.append("  useEffect(() => {\n")
    lines.append("    abortRef.current?.abort();\n")
    lines.append("    const controller = new AbortController();\n")
    lines.append("    abortRef.current = controller;\n")
    if c.r.random() < 0.5:
        lines.append(c.comment("    "))
    lines.append(f"    {ev}Api\n")
    lines.append(f"      .list(workspaceId, {{ limit: options.pageSize ?? {c.pick([20, 25, 50, 100])}, signal: controller.signal }})\n")
    lines.append(f"      .then((page) => set{plural(e)}(page.items))\n")
    lines.append("      .catch((err: unknown) => {\n")
    lines.append("        if (isAbortError(err)) return;\n")
    lines.append("        setError(toApiError(err));\n")
    lines.append("      });\n")
    lines.append("    return () => controller.abort();\n")
    lines.append("  }, [workspaceId, options.pageSize]);\n\n")
    lines.append(f"  const refresh = useCallback(async () => {{\n")
    lines.append(f"    const page = await {ev}Api.list(workspaceId, {{ limit: options.pageSize ?? 50 }});\n")
    lines.append(f"    set{plural(e)}(page.items);\n")
    lines.append("  }, [workspaceId, options.pageSize]);\n\n")
    lines.append(f"  return {{ {items}, error, isLoading: {items} === undefined && !error, refresh }} as const;\n")
    lines.append("}\n\n")
    return "".join(lines)


def chunk_service(c: Ctx) -> str:
    e = c.entity
    ev = camel(e)
    path = kebab(plural(e))
    fn = c.pick(["get", "list", "create", "update", "archive", "restore", "export"])
    name = f"{fn}{e}{c.uid()}"
    lines = []
    if c.r.random() < 0.6:
        lines.append(f"/**\n * {c.pick(JSDOC).format(x=ev)}\n *\n * @param client  HTTP client bound to the current session\n * @param id      {e} identifier\n */\n")
    lines.append(f"export async function {name}(client: HttpClient, id: string, input?: Partial<{e}Input>): Promise<{e}> {{\n")
    lines.append(f"  const res = await client.request(`/api/v1/{path}/${{encodeURIComponent(id)}}`, {{\n")
    lines.append(f"    method: '{c.pick(['GET', 'POST', 'PATCH', 'PUT'])}',\n")
    lines.append("    headers: { 'content-type': 'application/json', accept: 'application/json' },\n")
    lines.append("    body: input ? JSON.stringify(input) : undefined,\n")
    lines.append("  });\n")
    lines.append("  if (!res.ok) {\n")
    lines.append(f"    throw new ApiError(res.status, `{fn} {ev} failed: ${{res.statusText}}`);\n")
    lines.append("  }\n")
    if c.r.random() < 0.4:
        lines.append(c.comment("  "))
    lines.append(f"  const body = (await res.json()) as unknown;\n")
    lines.append(f"  return parse{e}(body);\n")
    lines.append("}\n\n")
    return "".join(lines)


def chunk_repository(c: Ctx) -> str:
    e = c.entity
    table = kebab(plural(e)).replace("-", "_")
    name = f"{e}Repository{c.uid()}"
    return (f"export class {name} {{\n"
            "  constructor(private readonly db: Database, private readonly clock: Clock) {}\n\n"
            f"  async findById(id: string): Promise<{e} | null> {{\n"
            f"    const row = await this.db.first<{e}Row>(\n"
            f"      `SELECT * FROM {table} WHERE id = $1 AND deleted_at IS NULL`,\n"
            "      [id],\n"
            "    );\n"
            f"    return row ? to{e}(row) : null;\n"
            "  }\n\n"
            f"  async countByOwner(ownerId: string): Promise<number> {{\n"
            f"    const row = await this.db.first<{{ n: number }}>(`SELECT COUNT(*) AS n FROM {table} WHERE owner_id = $1`, [ownerId]);\n"
            "    return row?.n ?? 0;\n"
            "  }\n\n"
            f"  async lockForUpdate(id: string, tx: Transaction): Promise<{e}Row | null> {{\n"
            f"    return tx.first<{e}Row>(`SELECT * FROM {table} WHERE id = $1 FOR UPDATE`, [id]);\n"
            "  }\n\n"
            f"  async touch(id: string): Promise<void> {{\n"
            f"    await this.db.run(`UPDATE {table} SET updated_at = $2 WHERE id = $1`, [id, this.clock.now().toISOString()]);\n"
            "  }\n"
            "}\n\n")


def chunk_util(c: Ctx) -> str:
    k = c.r.randrange(6)
    n = c.uid()
    if k == 0:
        return (f"export function formatAmount{n}(minor: number, currency: CurrencyCode, locale = 'en-US'): string {{\n"
                "  // Intl caches formatters internally, but constructing one is still measurable.\n"
                "  const formatter = new Intl.NumberFormat(locale, { style: 'currency', currency });\n"
                "  return formatter.format(minor / 100);\n"
                "}\n\n")
    if k == 1:
        return (f"export function chunk{n}<T>(items: readonly T[], size: number): T[][] {{\n"
                "  if (size <= 0) throw new RangeError(`size must be positive, got ${size}`);\n"
                "  const out: T[][] = [];\n"
                "  for (let i = 0; i < items.length; i += size) {\n"
                "    out.push(items.slice(i, i + size));\n"
                "  }\n"
                "  return out;\n"
                "}\n\n")
    if k == 2:
        return (f"export async function withRetry{n}<T>(fn: () => Promise<T>, attempts = {c.r.randint(2, 5)}, baseMs = {c.pick([100, 200, 250, 500])}): Promise<T> {{\n"
                "  let lastError: unknown;\n"
                "  for (let attempt = 0; attempt < attempts; attempt++) {\n"
                "    try {\n"
                "      return await fn();\n"
                "    } catch (err) {\n"
                "      lastError = err;\n"
                "      await sleep(baseMs * 2 ** attempt + Math.random() * baseMs);\n"
                "    }\n"
                "  }\n"
                "  throw lastError;\n"
                "}\n\n")
    if k == 3:
        return (f"const SLUG_RE_{n} = /[^a-z0-9]+/g;\n\n"
                f"export function slugify{n}(input: string): string {{\n"
                "  return input\n"
                "    .normalize('NFKD')\n"
                "    .replace(/[\\u0300-\\u036f]/g, '')\n"
                "    .toLowerCase()\n"
                f"    .replace(SLUG_RE_{n}, '-')\n"
                "    .replace(/^-+|-+$/g, '');\n"
                "}\n\n")
    if k == 4:
        return (f"export function isValid{c.entity}{n}(value: unknown): value is {c.entity} {{\n"
                "  if (typeof value !== 'object' || value === null) return false;\n"
                "  const v = value as Record<string, unknown>;\n"
                "  return typeof v.id === 'string' && typeof v.name === 'string' && Array.isArray(v.tags);\n"
                "}\n\n")
    return (f"export const relativeTime{n} = (iso: string, now = Date.now()): string => {{\n"
            "  const seconds = Math.round((new Date(iso).getTime() - now) / 1000);\n"
            "  const rtf = new Intl.RelativeTimeFormat(undefined, { numeric: 'auto' });\n"
            "  if (Math.abs(seconds) < 60) return rtf.format(seconds, 'second');\n"
            "  if (Math.abs(seconds) < 3600) return rtf.format(Math.round(seconds / 60), 'minute');\n"
            "  if (Math.abs(seconds) < 86400) return rtf.format(Math.round(seconds / 3600), 'hour');\n"
            "  return rtf.format(Math.round(seconds / 86400), 'day');\n"
            "};\n\n")


def chunk_types(c: Ctx) -> str:
    e = c.entity
    n = c.uid()
    fields = c.r.sample(FIELDS, c.r.randint(4, 10))
    body = "".join(
        (f"  /** {c.pick(COMMENTS)} */\n" if c.r.random() < 0.15 else "")
        + f"  {'readonly ' if c.r.random() < 0.3 else ''}{f}{'?' if c.r.random() < 0.2 else ''}: {t};\n"
        for f, t in fields)
    kind = c.r.randrange(3)
    if kind == 0:
        return f"export interface {e}{'' if n == 1 else n} {{\n{body}}}\n\n"
    if kind == 1:
        return (f"export type {e}Input{n} = Pick<{e}, {' | '.join(repr(f) for f, _ in fields[:3])}> & {{\n"
                f"{body}}};\n\n")
    states = c.r.sample(["draft", "active", "pending", "archived", "failed", "paid",
                         "open", "closed", "scheduled", "cancelled"], 4)
    return (f"export const {camel(e)}Statuses{n} = [{', '.join(repr(s) for s in states)}] as const;\n"
            f"export type {e}Status{n} = (typeof {camel(e)}Statuses{n})[number];\n\n")


def chunk_worker(c: Ctx) -> str:
    e = c.entity
    n = c.uid()
    path = kebab(plural(e))
    return (f"app.{c.pick(['get', 'post', 'patch'])}('/api/{path}/:id', async (c) => {{\n"
            "  const id = c.req.param('id');\n"
            f"  const repo = new {e}Repository(createDb(c.env.DB), systemClock);\n"
            f"  const {camel(e)} = await repo.findById(id);\n"
            f"  if (!{camel(e)}) return c.json({{ error: 'not_found' }}, 404);\n"
            f"  c.executionCtx.waitUntil(audit(c.env.AUDIT_QUEUE, {{ action: 'read', id, handler: {n} }}));\n"
            f"  return c.json({camel(e)});\n"
            "});\n\n")


def chunk_i18n(c: Ctx) -> str:
    key = f"{c.feature}_{camel(c.entity)}_{c.uid()}"
    rows = "".join(f"  {key}_{i}: {c.text()!r},\n" for i in range(c.r.randint(4, 12)))
    return f"const {key} = {{\n{rows}}} as const;\n\n"


def chunk_long_template(c: Ctx) -> str:
    n = c.uid()
    words = " ".join(c.pick(["the", "report", "includes", "every", "invoice", "paid",
                             "within", "selected", "period", "grouped", "by", "customer",
                             "region", "and", "currency", "—", "totals", "exclude",
                             "refunds", "über", "façade", "coöperate"]) for _ in range(c.r.randint(40, 120)))
    return f"export const reportIntro{n} = `{words}`;\n\n"


def chunk_data_uri(c: Ctx) -> str:
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    blob = "".join(alphabet[c.r.randrange(64)] for _ in range(c.r.randint(600, 2400)))
    return f"export const placeholderImage{c.uid()} = 'data:image/webp;base64,{blob}';\n\n"


def chunk_story(c: Ctx) -> str:
    e = c.entity
    n = c.uid()
    if c.r.random() < 0.7:
        return (f"export const Variant{n}: Story = {{\n"
                f"  args: {{ {camel(plural(e))}: mock{plural(e)}({c.r.randint(1, 30)}), isLoading: {c.pick(['true', 'false'])} }},\n"
                "};\n\n")
    return (f"export const Variant{n}: Story = {{\n"
            f"  args: {{ {camel(plural(e))}: mock{plural(e)}({c.r.randint(1, 30)}), isLoading: {c.pick(['true', 'false'])} }},\n"
            f"  decorators: [(Story) => <div style={{{{ padding: '{c.pick([16, 24, 32])}px', width: '{c.pick([320, 480, 640])}px', background: 'rgb(250, 250, 250)' }}}}><Story /></div>],\n"
            "};\n\n")


def chunk_test(c: Ctx) -> str:
    e = c.entity
    return (f"describe('{e} {c.pick(['list', 'form', 'api', 'mapper'])} {c.uid()}', () => {{\n"
            f"  it('renders the {camel(e)} name', () => {{\n"
            f"    render(<{e}Card {camel(e)}={{build{e}({{ name: 'Ada' }})}} />);\n"
            "    expect(screen.getByText('Ada')).toBeInTheDocument();\n"
            "  });\n\n"
            "  it('ignores archived rows', () => {\n"
            f"    const rows = [build{e}({{ archived: true }}), build{e}()];\n"
            "    expect(visibleRows(rows)).toHaveLength(1);\n"
            "  });\n"
            "});\n\n")


def chunk_spec(c: Ctx) -> str:
    e = c.entity
    path = kebab(plural(e))
    return (f"describe('GET /api/{path}/:id ({c.uid()})', () => {{\n"
            "  it('returns 404 for an unknown id', async () => {\n"
            f"    const res = await app.request('/api/{path}/missing', {{}}, testEnv());\n"
            "    expect(res.status).toBe(404);\n"
            "  });\n\n"
            "  it('reads bindings through the optional chain', async () => {\n"
            "    const handler = (c: Context) => c.env?.DB ?? fallbackDb;\n"
            "    expect(handler(fakeContext())).toBe(fallbackDb);\n"
            "  });\n"
            "});\n\n")


# Near misses: lines that look like rule hits but are not (the negative canaries of the
# packs, in context). They keep the matcher honest about its fast paths.
NEAR_MISSES = [
    "      <input placeholder={t('search.placeholder')} className=\"placeholder:text-muted\" />\n",
    "      <div tabIndex={0} role=\"button\" onKeyDown={onKeyDown}>\n",
    "      <div tabIndex={-1} ref={focusTrapRef}>\n",
    "  const [open, setOpen] = useState(false);\n",
    "  const [isLoading, setLoading] = useState(true);\n",
    "  border: 1px solid var(--border);\n",
    "  const gap = 'gap: 8px;';\n",
    "  const accent = 'hsl(var(--hue), 50%, 50%)';\n",
    "  const digest = createHash('sha256').update(payload).digest('hex');\n",
    "  const apiBase = import.meta.env.VITE_API_BASE;\n",
    "  console.log(`[sync] loaded ${rows.length} rows in ${elapsed}ms`);\n",
    "  const value = evaluate(expression, scope);\n",
    "  const k = c.env?.MY_KEY;\n",
    "  <div className=\"transition duration-200 ease-in-out shadow-sm\">\n",
    "  const trustedByPolicy = true;\n",
    "  const clickHandler = useCallback(() => submitData(form), [form]);\n",
    "  const q = `SELECT id FROM users WHERE id = $1 FOR UPDATE`;\n",
]


# --------------------------------------------------------------------------- violations
# (name, per-file probability, kinds it may appear in, generator)

def _v(lines):
    return lambda c: c.pick(lines)


def _fake_key(c: Ctx, prefix_parts) -> str:
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    return "".join(prefix_parts) + "".join(alphabet[c.r.randrange(62)] for _ in range(24))


CODE = ("component", "feature", "hook", "service", "util", "page", "worker", "story", "spec")
UI = ("component", "feature", "page", "story")

VIOLATIONS = [
    ("as-any", 0.035, CODE, _v([
        "  const payload = (await res.json()) as any;\n",
        "  const meta = (event as any).detail;\n",
        "  return (window as any).__APP_STATE__;\n",
        "    const row = data as any;\n"])),
    ("ts-suppress", 0.02, CODE, _v([
        "  // @ts-expect-error -- the SDK types lag behind the API\n",
        "  // @ts-ignore\n",
        "  /* @ts-expect-error */\n"])),
    ("raw-hex", 0.04, UI, _v([
        "        <span style={{ color: '#ff0044' }}>{label}</span>\n",
        "  const brand = '#1a73e8';\n",
        "      <Chart stroke=\"#22c55e\" fill=\"#dcfce7\" data={series} />\n",
        "    borderColor: '#e5e7eb',\n"])),
    ("raw-px", 0.04, UI, _v([
        "      <div style={{ padding: '24px', maxWidth: '960px' }}>\n",
        "    marginTop: '16px',\n",
        "  const sidebarWidth = \"280px\";\n"])),
    ("raw-rgb", 0.015, UI, _v([
        "    background: 'rgba(15, 23, 42, 0.6)',\n",
        "      <Divider color=\"rgb(226, 232, 240)\" />\n",
        "  const overlay = `hsla(220, 14%, 10%, ${alpha})`;\n"])),
    ("pii-logs", 0.006, CODE, _v([
        "  console.log('signup', user.email);\n",
        "    console.log('reset requested for', account.phone);\n",
        "  console.log(session.token);\n"])),
    ("process-env", 0.015, ("service", "worker", "util", "hook"), _v([
        "const API_URL = process.env.API_URL ?? 'http://localhost:8787';\n",
        "  const secret = process.env.WEBHOOK_SECRET;\n"])),
    ("eval", 0.002, ("util", "service", "feature"), _v([
        "  const fn = eval(source);\n",
        "  const compiled = new Function('row', `return ${expression};`);\n"])),
    ("stub", 0.012, CODE, _v([
        "  // TODO: implement pagination\n",
        "  // placeholder for now — wire up the real endpoint\n",
        "  throw new Error('Not implemented');\n",
        "  // In a real app this would hit the billing service\n",
        "  // Hardcoded for now\n"])),
    ("lorem", 0.005, UI, _v([
        "        <p className=\"text-muted\">Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n",
        "  description: 'Lorem ipsum dolor sit amet',\n"])),
    ("emoji", 0.01, UI + ("util",), _v([
        "        <span aria-hidden>🚀</span> {t('launch')}\n",
        "  const successLabel = '✅ Saved';\n",
        "      <Tooltip content=\"⚡ Fast mode\" />\n",
        "  toast.success('🎉 Invite sent!');\n"])),
    ("tabindex", 0.003, UI, _v([
        "      <div tabIndex={2} onClick={onToggle}>\n",
        "        <span tabIndex={1}>{label}</span>\n"])),
    ("index-key", 0.02, UI, _v([
        "        {rows.map((row, i) => <Row key={i} row={row} />)}\n",
        "          {tags.map((tag, index) => (<Tag key={index}>{tag}</Tag>))}\n"])),
    ("long-motion", 0.007, UI, _v([
        "      <div className=\"transition-opacity duration-700 ease-out\">\n",
        "    <Drawer className=\"transition-transform duration-500\" open={open}>\n"])),
    ("url-state", 0.01, UI, _v([
        "  const [activeTab, setActiveTab] = useState<'overview' | 'billing'>('overview');\n",
        "  const [page, setPage] = useState(1);\n",
        "  const [filters, setFilters] = useState<Filters>({});\n"])),
    ("weak-hash", 0.003, ("service", "util", "worker"), _v([
        "  const etag = createHash('md5').update(body).digest('hex');\n",
        "  const fingerprint = createHash(\"sha1\").update(key).digest('base64');\n"])),
    ("kv", 0.003, ("worker", "service"), _v([
        "  const cache: KVNamespace = env.SESSIONS_KV;\n",
        "  await env.KV.put(key, JSON.stringify(value));\n"])),
    ("sql-aggregate-lock", 0.002, ("service",), _v([
        "    const total = await tx.first(`SELECT SUM(amount) AS total FROM ledger WHERE account_id = $1 FOR UPDATE`, [id]);\n"])),
    ("env-spread", 0.01, ("worker",), _v([
        "  const config = { ...env, region: 'eu' };\n"])),
    ("waituntil-ref", 0.01, ("worker",), _v([
        "  const defer = ctx.waitUntil;\n"])),
    ("cf-context", 0.002, ("worker", "service"), _v([
        "  const { env } = await getCloudflareContext();\n"])),
    ("trusted-by", 0.002, ("page", "component"), _v([
        "        <p className=\"text-sm text-muted\">Trusted by 10,000+ teams worldwide</p>\n"])),
    ("robotic-copy", 0.003, UI, _v([
        "        <Button type=\"submit\">Submit Data</Button>\n",
        "        <a href={docsUrl}>Click here</a> to read the guide.\n"])),
    ("heavy-shadow", 0.005, UI, _v([
        "    <div className=\"rounded-2xl bg-white p-8 shadow-2xl\">\n"])),
    ("linear-easing", 0.004, UI, _v([
        "      <div className=\"transition-all ease-linear\">\n",
        "  animate(el, { opacity: [0, 1] }, { easing: 'linear' });\n"])),
    ("live-secret", 0.002, ("service", "worker", "util"), lambda c: (
        f"const STRIPE_KEY = \"{_fake_key(c, ['sk', '_live_'])}\";\n")),
    ("issue-ref", 0.01, CODE, _v([
        "  // Workaround for #4821: Safari drops the first resize event.\n",
        "  // Reverts #9f3a2b1 which broke the RTL layout.\n"])),
]


# --------------------------------------------------------------------------- files

def file_header(c: Ctx, kind: str) -> str:
    e = c.entity
    out = []
    if c.r.random() < 0.25:
        out.append(f"/**\n * {e} {kind} module.\n *\n * {c.pick(COMMENTS)}\n */\n")
    react = kind in ("component", "feature", "page", "story", "test")
    if react:
        out.append("import { memo, useCallback, useEffect, useMemo, useRef, useState, type PropsWithChildren, type SVGProps } from 'react';\n")
        out.append("import { useTranslation } from 'react-i18next';\n")
        out.append("import { Badge, Button, EmptyState } from '@/components/ui';\n")
    elif kind == "hook":
        out.append("import { useCallback, useEffect, useRef, useState } from 'react';\n")
    elif kind == "worker":
        out.append("import { Hono } from 'hono';\n")
        out.append("import { createDb, systemClock } from '@/lib/db';\n")
    if kind in ("spec", "test"):
        out.append("import { describe, expect, it } from 'vitest';\n")
    if kind == "test":
        out.append("import { render, screen } from '@testing-library/react';\n")
    if kind == "spec":
        out.append("import type { Context } from 'hono';\n")
    imported: list[str] = [e]
    for _ in range(c.r.randint(1, 8)):
        o = c.other_entity()
        if o in imported:
            continue
        imported.append(o)
        src = c.pick([f"@/types/{camel(o)}", f"@/services/{c.pick(FEATURES)}/{camel(o)}Service",
                      f"../{camel(o)}", f"./{o}Row", f"@/utils/{c.pick(UTIL_TOPICS)}",
                      f"@/features/{c.pick(FEATURES)}/api", "@/lib/http", "@/lib/errors"])
        tonly = "type " if c.r.random() < 0.4 else ""
        out.append(f"import {tonly}{{ {o}{', ' + camel(o) + 'Api' if not tonly else ''} }} from '{src}';\n")
    out.append("\n")
    if kind == "worker":
        out.append("const app = new Hono<{ Bindings: Env }>();\n\n")
    if kind == "story":
        out.append(f"const meta: Meta<typeof {e}List> = {{ title: '{c.feature}/{e}List', component: {e}List }};\nexport default meta;\ntype Story = StoryObj<typeof meta>;\n\n")
    return "".join(out)


BODY = {
    "component": [(chunk_component, 6), (chunk_small_component, 4), (chunk_long_classname, 1), (chunk_svg_icon, 0.4), (chunk_util, 1)],
    "feature": [(chunk_component, 4), (chunk_hook, 2), (chunk_small_component, 3), (chunk_service, 1), (chunk_types, 1), (chunk_long_classname, 0.5)],
    "page": [(chunk_component, 5), (chunk_small_component, 2), (chunk_long_classname, 1.5), (chunk_long_template, 0.5), (chunk_data_uri, 0.2)],
    "hook": [(chunk_hook, 6), (chunk_util, 1)],
    "service": [(chunk_service, 6), (chunk_repository, 1), (chunk_util, 1), (chunk_types, 1)],
    "util": [(chunk_util, 8), (chunk_long_template, 0.3), (chunk_data_uri, 0.1)],
    "types": [(chunk_types, 1)],
    "worker": [(chunk_worker, 5), (chunk_util, 1), (chunk_repository, 1)],
    "story": [(chunk_story, 4), (chunk_small_component, 1)],
    "i18n": [(chunk_i18n, 1)],
    "spec": [(chunk_spec, 1)],
    "test": [(chunk_test, 1)],
}

# kind, weight, path builder
def _path_component(c):
    sub = f"{c.pick(SUBDIRS)}/" if c.r.random() < 0.5 else ""
    return f"src/components/{c.feature}/{sub}{c.entity}{c.pick(COMPONENT_SUFFIXES)}.tsx"


def _path_feature(c):
    area = c.pick(["components", "components", "hooks", "api", "model", "utils"])
    ext = ".tsx" if area == "components" else ".ts"
    deep = f"{c.pick(SUBDIRS)}/" if c.r.random() < 0.35 else ""
    base = {"components": f"{c.entity}{c.pick(COMPONENT_SUFFIXES)}",
            "hooks": f"use{c.pick(HOOK_VERBS)}{plural(c.entity)}",
            "api": f"{camel(c.entity)}Api", "model": f"{camel(c.entity)}Model",
            "utils": f"{camel(c.entity)}{c.pick(['Helpers', 'Selectors', 'Mappers'])}"}[area]
    return f"src/features/{c.feature}/{area}/{deep}{base}{ext}"


PATHS = [
    ("component", 34, _path_component),
    ("feature", 22, _path_feature),
    ("hook", 7, lambda c: f"src/hooks/{c.pick(['', 'data/', 'ui/'])}use{c.pick(HOOK_VERBS)}{plural(c.entity)}.ts"),
    ("service", 10, lambda c: f"src/services/{c.feature}/{camel(c.entity)}{c.pick(['Service', 'Repository', 'Client', 'Mapper'])}.ts"),
    ("util", 8, lambda c: f"src/utils/{c.pick(UTIL_TOPICS)}/{camel(c.entity)}{c.pick(['', 'Format', 'Parse', 'Guards'])}.ts"),
    ("types", 6, lambda c: f"src/types/{c.pick(['', 'api/', 'domain/'])}{camel(c.entity)}{c.pick(['', 'Dto', 'Events'])}.ts"),
    ("page", 5, lambda c: f"src/pages/{c.feature}/{c.entity}{c.pick(['Page', 'Index', 'Detail', 'Settings'])}.tsx"),
    ("worker", 2, lambda c: f"src/worker/{c.pick(['handlers', 'routes', 'jobs'])}/{camel(plural(c.entity))}.ts"),
    ("story", 2, lambda c: f"src/components/{c.feature}/{c.entity}{c.pick(COMPONENT_SUFFIXES)}.stories.tsx"),
    ("i18n", 0.6, lambda c: f"src/i18n/locales/{c.pick(['de', 'fr', 'ja', 'ru', 'es', 'tr', 'pl'])}/{c.feature}.ts"),
    ("test", 2.5, lambda c: f"src/features/{c.feature}/__tests__/{c.entity}{c.pick(COMPONENT_SUFFIXES)}.test.tsx"),
    ("spec", 0.5, lambda c: f"src/worker/{c.pick(['handlers', 'routes'])}/{camel(plural(c.entity))}.spec.ts"),
]


def pick_weighted(r: random.Random, pairs):
    total = sum(p[1] for p in pairs)
    x = r.uniform(0, total)
    for p in pairs:
        x -= p[1]
        if x <= 0:
            return p
    return pairs[-1]


def unique_path(path: str, used: set) -> str:
    if path not in used:
        return path
    stem, dot, ext = path.rpartition(".")
    if stem.endswith((".stories", ".test", ".spec")):
        stem, _, mid = stem.rpartition(".")
        ext = f"{mid}.{ext}"
    i = 2
    while f"{stem}{i}.{ext}" in used:
        i += 1
    return f"{stem}{i}.{ext}"


def build_file(c: Ctx, kind: str, target: int, counts: dict, parseable: bool = False) -> str:
    header = file_header(c, kind)
    chunks: list[str] = []
    size = len(header)
    weights = [(fn, w) for fn, w in BODY[kind]]
    while size < target or not chunks:
        fn = pick_weighted(c.r, [(f, w) for f, w in weights])[0]
        ch = fn(c)
        chunks.append(ch)
        size += len(ch)
    if parseable:
        return header + "".join(chunks)
    # Injections: violations at per-file rates, a few near misses, and comments.
    inserts: list[str] = []
    for name, p, kinds, gen in VIOLATIONS:
        if kind in kinds and c.r.random() < p:
            inserts.append(gen(c))
            counts[name] = counts.get(name, 0) + 1
    if c.r.random() < 0.15:
        inserts.append(c.pick(NEAR_MISSES))
    for ins in inserts:
        # Insert inside a chunk, after one of its lines, so it sits in real code.
        i = c.r.randrange(len(chunks))
        lines = chunks[i].splitlines(keepends=True)
        at = c.r.randint(1, max(1, len(lines) - 1))
        lines.insert(at, ins)
        chunks[i] = "".join(lines)
    return header + "".join(chunks)


def tokens_file() -> str:
    palette = ["#0f172a", "#1e293b", "#334155", "#64748b", "#e2e8f0", "#f8fafc",
               "#2563eb", "#1d4ed8", "#16a34a", "#dc2626", "#f59e0b", "#7c3aed"]
    rows = "".join(f"  '{n}': '{v}',\n" for n, v in zip(
        ["ink", "ink-2", "ink-3", "muted", "border", "surface", "primary",
         "primary-strong", "success", "danger", "warning", "accent"], palette))
    return ("// Design tokens: the only place where raw colour values are allowed.\n"
            f"export const colors = {{\n{rows}}} as const;\n\n"
            "export const space = { xs: '4px', sm: '8px', md: '16px', lg: '24px', xl: '32px' } as const;\n")


CONFIG_ALL = """\
# Gate configuration: every built-in pack and every UX sub-module.
roots = ["src"]
baseline = [{packs}]
stack = ["cloudflare"]

[ux]
a11y = true
cls = true
feedback = true
taste = true
advisory = true
"""

CONFIG_STAGED = """\
# Gate configuration for the pre-commit benchmark: the ten baseline packs only.
# It lives in its own directory so that its baseline.json is separate.
roots = ["src"]
baseline = [{packs}]
"""


def git(repo: Path, *args: str, env=None) -> str:
    res = subprocess.run(["git", *args], cwd=repo, env=env, check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return res.stdout


def git_env() -> dict:
    env = dict(os.environ)
    env.update({
        "GIT_AUTHOR_NAME": "Corpus Generator", "GIT_AUTHOR_EMAIL": "corpus@example.invalid",
        "GIT_COMMITTER_NAME": "Corpus Generator", "GIT_COMMITTER_EMAIL": "corpus@example.invalid",
        "GIT_AUTHOR_DATE": "2024-06-11T09:00:00Z", "GIT_COMMITTER_DATE": "2024-06-11T09:00:00Z",
        "GIT_CONFIG_NOSYSTEM": "1",
    })
    return env


def generate(out: Path, files: int, seed: int, force: bool, parseable: bool = False) -> None:
    if out.exists():
        if not force and any(out.iterdir()):
            sys.exit(f"gen_corpus: {out} exists and is not empty (use --force to replace it)")
        shutil.rmtree(out)
    out.mkdir(parents=True)
    master = random.Random(seed)

    # Per-file target sizes: log-normal, rescaled so the mean is MEAN_FILE_BYTES.
    raw = [master.lognormvariate(0.0, 0.75) for _ in range(files)]
    scale = MEAN_FILE_BYTES * files / sum(raw)
    targets = [max(300, int(x * scale)) for x in raw]

    used: set = set()
    counts: dict = {}
    total = 0
    kinds = {}
    for i in range(files):
        r = random.Random(master.getrandbits(64))
        c = Ctx(r, r.choice(ENTITIES), r.choice(FEATURES))
        kind, _, path_fn = pick_weighted(r, PATHS)
        path = path_fn(c)
        if parseable and kind == "feature" and path.endswith(".ts"):
            path += "x"  # feature folders mix components into hooks/, api/, ...
        path = unique_path(path, used)
        used.add(path)
        target = targets[i] if kind != "i18n" else max(600, targets[i] // 2)
        text = build_file(c, kind, target, counts, parseable)
        p = out / path
        p.parent.mkdir(parents=True, exist_ok=True)
        if r.random() < 0.01:
            text = text.replace("\n", "\r\n")  # a few files checked in with CRLF
        data = text.encode("utf-8")
        p.write_bytes(data)
        total += len(data)
        kinds[kind] = kinds.get(kind, 0) + 1

    tok = out / "src/styles/tokens/colors.ts"
    tok.parent.mkdir(parents=True, exist_ok=True)
    tok.write_text(tokens_file(), encoding="utf-8")

    packs = ", ".join(f'"{p}"' for p in BASELINE_PACKS)
    cfg = out / ".kestrane/config.toml"
    cfg.parent.mkdir(parents=True)
    cfg.write_text(CONFIG_ALL.format(packs=packs), encoding="utf-8")
    scfg = out / ".kestrane/staged/config.toml"
    scfg.parent.mkdir(parents=True)
    scfg.write_text(CONFIG_STAGED.format(packs=packs), encoding="utf-8")
    (out / ".gitignore").write_text("node_modules/\ndist/\n.kestrane/**/baseline.json\n",
                                    encoding="utf-8")
    (out / "package.json").write_text(
        '{\n  "name": "corpus-app",\n  "private": true,\n  "type": "module"\n}\n',
        encoding="utf-8")

    env = git_env()
    git(out, "init", "-q", "-b", "main", env=env)
    git(out, "add", "-A", env=env)
    git(out, "commit", "-q", "-m", "Initial import", env=env)

    print(f"gen_corpus: {files} files under src/ ({total / 1e6:.1f} MB) in {out}")
    print("gen_corpus: kinds " + ", ".join(f"{k}={v}" for k, v in sorted(kinds.items())))
    print("gen_corpus: injected " + ", ".join(f"{k}={v}" for k, v in sorted(counts.items())))


# --------------------------------------------------------------------------- staging

STAGE_MARKERS = ["as any", "@ts-expect-error", "@ts-ignore", "console.log(", "#ff0044",
                 "'24px'", "process.env."]


def stage(out: Path, seed: int) -> None:
    if not (out / ".git").is_dir():
        sys.exit(f"gen_corpus: {out} is not a generated corpus (no .git)")
    env = git_env()
    # Start from HEAD so that staging is repeatable.
    git(out, "reset", "-q", "--", "src", env=env)
    git(out, "checkout", "-q", "HEAD", "--", "src", env=env)
    git(out, "clean", "-fdq", "--", "src", env=env)

    tracked = sorted(git(out, "ls-files", "--", "src").splitlines())
    tracked = [p for p in tracked if p.endswith((".ts", ".tsx")) and ".test." not in p]
    r = random.Random(seed ^ 0x5EED)
    dirty, clean = [], []
    for p in tracked:
        text = (out / p).read_text(encoding="utf-8")
        (dirty if any(m in text for m in STAGE_MARKERS) else clean).append(p)
    chosen = r.sample(dirty, 5) + r.sample(clean, 3)
    for i, p in enumerate(chosen):
        c = Ctx(random.Random(r.getrandbits(64)), r.choice(ENTITIES), r.choice(FEATURES))
        c.counter = 100 + i
        with open(out / p, "a", encoding="utf-8") as f:
            f.write("\n" + chunk_util(c))
    added = []
    for i in range(2):
        c = Ctx(random.Random(r.getrandbits(64)), r.choice(ENTITIES), r.choice(FEATURES))
        path = f"src/features/{c.feature}/components/{c.entity}Overview{i + 1}.tsx"
        text = ("import { memo, useMemo, useState, type PropsWithChildren } from 'react';\n"
                "import { useTranslation } from 'react-i18next';\n"
                "import { Badge, Button, EmptyState } from '@/components/ui';\n\n"
                + chunk_component(c) + chunk_small_component(c))
        (out / path).parent.mkdir(parents=True, exist_ok=True)
        (out / path).write_text(text, encoding="utf-8")
        added.append(path)
    git(out, "add", "--", *chosen, *added, env=env)
    staged = git(out, "diff", "--cached", "--name-only").splitlines()
    print(f"gen_corpus: staged {len(staged)} files ({len(chosen)} modified, {len(added)} added)")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir", type=Path)
    ap.add_argument("--files", type=int, default=DEFAULT_FILES)
    ap.add_argument("--seed", type=int, default=DEFAULT_SEED)
    ap.add_argument("--force", action="store_true", help="replace an existing outdir")
    ap.add_argument("--parseable", action="store_true",
                    help="no injected lines (they ignore syntax) and feature files as .tsx, "
                         "so that compilers parse every file")
    ap.add_argument("--stage", action="store_true",
                    help="stage a 10-file commit in an existing corpus instead of generating")
    a = ap.parse_args()
    if a.stage:
        stage(a.outdir.resolve(), a.seed)
    else:
        generate(a.outdir.resolve(), a.files, a.seed, a.force, a.parseable)


if __name__ == "__main__":
    main()
