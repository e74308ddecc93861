! Reads the opening records, the header sections and the block headers of a full dump with
! plain unformatted reads, and prints every item as "<section> <tag> <value>".
program dump_header_read
  implicit none
  integer, parameter :: iu = 10, lentag = 16
  character(len=512) :: fname
  character(len=100) :: fileid
  integer :: i1, i3, i4, i5, k, n, nblockarrays, ib, j
  real(8) :: r2
  character(len=lentag), allocatable :: tags(:)
  integer(4), allocatable :: iv(:)
  integer(1), allocatable :: i1v(:)
  integer(2), allocatable :: i2v(:)
  integer(8), allocatable :: i8v(:)
  real(8), allocatable :: rv(:)
  real(4), allocatable :: r4v(:)
  integer(8) :: number
  integer :: nums(8)

  call get_command_argument(1, fname)
  open(unit=iu, file=trim(fname), form='unformatted', status='old', access='sequential')
  read(iu) i1, r2, i3, i4, i5
  write(*,'(a,4(1x,i0),1x,f0.1)') 'ident', i1, i3, i4, i5, r2
  read(iu) fileid
  write(*,'(a)') 'fileid '//fileid(1:20)
  do k = 1, 8
    read(iu) n
    write(*,'(a,i0,a,i0)') 'section ', k, ' count ', n
    if (n <= 0) cycle
    allocate(tags(n))
    read(iu) tags
    select case(k)
    case(1, 4)
      allocate(iv(n))
      read(iu) iv
      do j = 1, n
        write(*,'(i0,1x,a,1x,i0)') k, trim(tags(j)), iv(j)
      end do
      deallocate(iv)
    case(2)
      allocate(i1v(n))
      read(iu) i1v
      do j = 1, n
        write(*,'(i0,1x,a,1x,i0)') k, trim(tags(j)), i1v(j)
      end do
      deallocate(i1v)
    case(3)
      allocate(i2v(n))
      read(iu) i2v
      do j = 1, n
        write(*,'(i0,1x,a,1x,i0)') k, trim(tags(j)), i2v(j)
      end do
      deallocate(i2v)
    case(5)
      allocate(i8v(n))
      read(iu) i8v
      do j = 1, n
        write(*,'(i0,1x,a,1x,i0)') k, trim(tags(j)), i8v(j)
      end do
      deallocate(i8v)
    case(6, 8)
      allocate(rv(n))
      read(iu) rv
      do j = 1, n
        write(*,'(i0,1x,a,1x,es25.17e3)') k, trim(tags(j)), rv(j)
      end do
      deallocate(rv)
    case(7)
      allocate(r4v(n))
      read(iu) r4v
      do j = 1, n
        write(*,'(i0,1x,a,1x,es16.8e3)') k, trim(tags(j)), r4v(j)
      end do
      deallocate(r4v)
    end select
    deallocate(tags)
  end do
  read(iu) nblockarrays
  write(*,'(a,i0)') 'nblockarrays ', nblockarrays
  do ib = 1, nblockarrays
    read(iu) number, nums
    write(*,'(a,i0,1x,i0,8(1x,i0))') 'block ', ib, number, nums
  end do
  close(iu)
end program dump_header_read
