// The product's mark and its tile.

export function LogoMark({ className, title }: { className?: string; title?: string }) {
  return (
    <svg
      viewBox="0 0 256 256"
      fill="currentColor"
      className={className}
      role={title ? "img" : undefined}
      aria-label={title}
      aria-hidden={title ? undefined : true}
    >
      {title ? <title>{title}</title> : null}
      {/* A "V" of two strokes meeting at the foot, the right one reaching higher. */}
      <path d="M38 58h44l46 104 58-132h40L149 214a14 14 0 0 1-12.8 8.4h-16.4A14 14 0 0 1 107 214z" />
    </svg>
  );
}

/** A rounded square in the tile colours with the mark at two thirds of its size. */
export function LogoTile({ size = 28 }: { size?: number }) {
  return (
    <span
      className="inline-flex shrink-0 items-center justify-center"
      style={{
        width: size,
        height: size,
        borderRadius: size * 0.3,
        background: "var(--logo-tile)",
        boxShadow: "inset 0 0 0 1px var(--logo-tile-line)",
        color: "var(--logo-on-tile)",
      }}
    >
      <LogoMark className="h-[66%] w-[66%]" />
    </span>
  );
}
