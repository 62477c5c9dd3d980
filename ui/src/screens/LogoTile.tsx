// The product's logo tile: a rounded square with the initial.
export function LogoTile({ size = 48 }: { size?: number }) {
  return (
    <div
      aria-label="Vexlo"
      className="flex items-center justify-center rounded-xl bg-accent font-semibold text-white shadow-lg"
      style={{ width: size, height: size, fontSize: Math.round(size * 0.5) }}
    >
      V
    </div>
  );
}
