// Drives cindervale-mcp with the official MCP TypeScript SDK client, as an AI assistant would.
// Usage: node sdk_check.mjs <cindervale-mcp> <data root> <facts JSON>
// The facts name what the data root holds: {"anna": id, "day": "yyyy-MM-dd", "benDb": path}.
// Exits 0 when every check holds; otherwise prints the failed check and exits 1.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";
import assert from "node:assert/strict";

const [server, dataRoot, factsText] = process.argv.slice(2);
const facts = JSON.parse(factsText);

const transport = new StdioClientTransport({
    command: server,
    args: ["--data-root", dataRoot],
    env: { PATH: process.env.PATH ?? "", HOME: process.env.HOME ?? "", LANGUAGE: "en", TZ: "UTC" },
    stderr: "pipe",
});
const client = new Client({ name: "sdk-e2e", version: "1.0.0" });

async function text(name, args) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, undefined, `${name} flagged an error`);
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, "text");
    return result.content[0].text;
}

async function rejects(promise, code, message) {
    try {
        await promise;
    } catch (error) {
        assert.ok(error instanceof McpError, `not an MCP error: ${error}`);
        assert.equal(error.code, code);
        assert.equal(error.message, `MCP error ${code}: ${message}`);
        return;
    }
    assert.fail(`no error; expected ${code} ${message}`);
}

try {
    await client.connect(transport);
    assert.deepEqual(client.getServerVersion(), { name: "cindervale", version: "0.1" });
    assert.match(client.getInstructions(), /^Read-only access to the Apple Health data/);
    assert.deepEqual(await client.ping(), {});

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ["list_persons", "get_overview", "get_trend",
        "get_day", "get_workouts", "get_workout_heart_rate", "compare_periods"]);

    const anna = { person: facts.anna };
    assert.match(await text("list_persons", {}), /^· Anna\(person=p_[0-9a-f]{8}\): 8 records/);
    assert.match(await text("get_overview", anna), /\[Data coverage\]/);
    assert.match(await text("get_trend", { ...anna, metric: "steps", from: facts.day, to: facts.day }),
        new RegExp(`Daily:\\n  ${facts.day}  7,000\\n`));
    assert.match(await text("get_day", { ...anna, date: facts.day }),
        /\n  StepCount: 7,000 count \(5 samples\)\n/);
    assert.match(await text("compare_periods", { ...anna, metric: "heart_rate", a_from: facts.day,
        a_to: facts.day, b_from: "2000-01-01", b_to: "2000-01-31" }),
        /:mean 125 over 1 days\nB  2000-01-01 ~ 2000-01-31:no data \(not zero\)\n/);
    const workouts = JSON.parse(await text("get_workouts", { ...anna, from: facts.day,
        to: facts.day, format: "json" }));
    assert.equal(workouts.workouts.length, 1);
    const heart = JSON.parse(await text("get_workout_heart_rate", { ...anna,
        workout_id: workouts.workouts[0].workout_id }));
    assert.equal(heart.summary.count, 3);
    assert.equal(heart.summary.max_bpm, 130);

    const { resources } = await client.listResources();
    assert.deepEqual(resources.map((r) => r.name), ["Anna's health overview", "Ben's health overview"]);
    const read = await client.readResource({ uri: resources[0].uri });
    assert.equal(read.contents[0].mimeType, "text/plain");
    assert.match(read.contents[0].text, /\[Data coverage\]/);

    const { prompts } = await client.listPrompts();
    assert.deepEqual(prompts.map((p) => p.name), ["how_am_i", "sleep_and_exercise", "doctor_questions"]);
    const prompt = await client.getPrompt({ name: "how_am_i" });
    assert.equal(prompt.messages[0].role, "user");
    assert.match(prompt.messages[0].content.text, /^Start with get_overview/);

    await rejects(client.callTool({ name: "get_trend", arguments: { metric: "steps" } }), -32602,
        "This Mac has 2 members, so person is required (there is no 'all members' option). " +
        "Call list_persons first. Available: Anna, Ben");
    await rejects(client.callTool({ name: "get_day", arguments: { ...anna, date: "2024-3-5" } }),
        -32602, "date must be YYYY-MM-DD");
    await rejects(client.callTool({ name: "get_overview", arguments: { person: "Ben" } }), -32603,
        `打不开 Ben 的数据:库文件不存在:${facts.benDb}`);
    await rejects(client.callTool({ name: "get_weather", arguments: {} }), -32601,
        "没有这个工具:get_weather");
    await rejects(client.readResource({ uri: "cindervale://nobody/overview" }), -32602,
        "不认识的 uri:cindervale://nobody/overview");
    await rejects(client.getPrompt({ name: "nope" }), -32602, "没有这个预设:nope");
    await rejects(client.setLoggingLevel("info"), -32601, "没有这个方法:logging/setLevel");
    await client.close();
    console.log("ok");
} catch (error) {
    console.error(error?.stack ?? String(error));
    await client.close().catch(() => {});
    process.exit(1);
}
