import { describe, expect, it, vi } from "vitest";

import { DocumentReloadedError, ReadGuard } from "./readGuard";

describe("stored documents that could not be read", () => {
  it("are written by nobody until a read of them succeeds, which puts them in force", async () => {
    const guard = new ReadGuard();
    const read = vi.fn().mockRejectedValue("Okunamadı: Too many open files");
    const write = vi.fn().mockResolvedValue(null);
    const reload = vi.fn();

    await expect(guard.read("settings", read)).rejects.toBe("Okunamadı: Too many open files");
    // Each write tries the read again; while it fails, nothing is written.
    await expect(guard.write("settings", read, reload, write)).rejects.toBe("Okunamadı: Too many open files");
    await expect(guard.write("settings", read, reload, write)).rejects.toBe("Okunamadı: Too many open files");
    expect(read).toHaveBeenCalledTimes(3);
    expect(write).not.toHaveBeenCalled();

    // The read works again: the stored document takes the defaults' place,
    // and the write made from the defaults is refused.
    read.mockResolvedValue({ theme: "light" });
    await expect(guard.write("settings", read, reload, write)).rejects.toBeInstanceOf(DocumentReloadedError);
    expect(reload).toHaveBeenCalledWith({ theme: "light" });
    expect(write).not.toHaveBeenCalled();

    // From then on writes go through.
    await expect(guard.write("settings", read, reload, write)).resolves.toBeNull();
    expect(write).toHaveBeenCalledTimes(1);
  });

  it("keep apart by name, and a document read once writes at once", async () => {
    const guard = new ReadGuard();
    const write = vi.fn().mockResolvedValue("ok");
    await expect(guard.read("allowlist", () => Promise.reject(new Error("EIO")))).rejects.toThrow("EIO");
    await expect(guard.read("local:u1", () => Promise.resolve(null))).resolves.toBeNull();
    await expect(guard.write("local:u1", () => Promise.resolve(null), vi.fn(), write)).resolves.toBe("ok");
    await expect(guard.write("settings", () => Promise.resolve(null), vi.fn(), write)).resolves.toBe("ok");
    expect(write).toHaveBeenCalledTimes(2);
  });
});
